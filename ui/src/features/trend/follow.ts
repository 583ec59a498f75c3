/**
 * Whether the chart follows the live data. A range change the program caused itself (fitting the
 * content) carries a mark and is not taken as the user moving the view.
 */
export interface FollowState {
  following: boolean;
  ownChange: boolean;
}

export const FOLLOWING: FollowState = { following: true, ownChange: false };

/**
 * The view counts as moved away once its right edge lies more than 11 point slots left of the last
 * point. (Counted from the first point, as a logical index is, a view could only move away once all
 * its data had left it: every drag would snap back to the live data at the next sample.)
 */
export const FOLLOW_LIMIT = -11;

/** `fromLast`: the right edge's position in point slots after the last point, null without data. */
export function afterRangeChange(state: FollowState, fromLast: number | null): FollowState {
  if (state.ownChange) return { following: state.following, ownChange: false };
  if (fromLast === null) return state;
  return { following: fromLast >= FOLLOW_LIMIT, ownChange: false };
}

/** The program is about to fit the content into view. */
export function markOwnChange(state: FollowState): FollowState {
  return { following: state.following, ownChange: true };
}

/** "Reset": follow again, and the fit that comes with it is the program's own change. */
export function resetFollow(): FollowState {
  return { following: true, ownChange: true };
}
