// When the day on screen is loaded again, as plain rules (tested on their own): the next
// reload of a shown day, and the wait before asking again after a failed load.
(function () {
  'use strict';

  const often = 5 * 60 * 1000; // while the schedule is seen
  const firstRetry = 5000;
  const longestRetry = 5 * 60 * 1000;

  // Milliseconds from `now` until the day shown must be loaded again: the first of midnight, the
  // end of a session still under way or to come (its record becomes reachable) and five
  // minutes; never less than a second.
  function nextReload(sessions, now) {
    const midnight = new Date(now);
    midnight.setHours(24, 0, 0, 0);
    let due = Math.min(now + often, midnight.getTime());
    for (const session of sessions || []) {
      if (session.endEpoch > now) due = Math.min(due, session.endEpoch);
    }
    return Math.max(due - now, 1000);
  }

  // The wait before the next try after a failure, given the last one (0: none yet): 5 s, 10 s,
  // 20 s… up to five minutes.
  function retryDelay(previous) {
    return Math.min(previous ? previous * 2 : firstRetry, longestRetry);
  }

  window.TavuScheduleTiming = { nextReload, retryDelay };
})();
