import { describe, expect, test } from 'vitest';
import { FOLLOWING, afterRangeChange, markOwnChange, resetFollow, type FollowState } from './follow';

const away: FollowState = { following: false, ownChange: false };

describe('follow state', () => {
  test.each<[string, FollowState, number | null, FollowState]>([
    ['a right edge 11 slots before the last point still follows', FOLLOWING, -11, FOLLOWING],
    ['a right edge further back moves away', FOLLOWING, -11.5, away],
    ['back near the live data follows again', away, 3, FOLLOWING],
    ['an own change is ignored and clears its mark', markOwnChange(away), -50, away],
    ['an own change does not stop following either', markOwnChange(FOLLOWING), -50, FOLLOWING],
    ['a range without data changes nothing', away, null, away],
  ])('%s', (_, before, rightEdge, after) => {
    expect(afterRangeChange(before, rightEdge)).toEqual(after);
  });

  test('after "Reset" the fit it causes is not taken as the user moving away', () => {
    const s = afterRangeChange(resetFollow(), -100);
    expect(s).toEqual(FOLLOWING);
    expect(afterRangeChange(s, -100)).toEqual(away);
  });
});
