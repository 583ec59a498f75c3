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
 * The right edge's logical index counts point slots from the first point: the view counts as moved
 * away only once its right edge is more than 11 slots left of the first point.
 */
export const FOLLOW_LIMIT = -11;

export function afterRangeChange(state: FollowState, rightEdge: number | null): FollowState {
  if (state.ownChange) return { following: state.following, ownChange: false };
  if (rightEdge === null) return state;
  return { following: rightEdge >= FOLLOW_LIMIT, ownChange: false };
}

/** The program is about to fit the content into view. */
export function markOwnChange(state: FollowState): FollowState {
  return { following: state.following, ownChange: true };
}

/** "Reset": follow again, and the fit that comes with it is the program's own change. */
export function resetFollow(): FollowState {
  return { following: true, ownChange: true };
}
