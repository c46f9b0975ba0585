// In-page navigation between the workspace's views, with its own history so that a back
// gesture of the app (window.TavuNavigation.back()) returns to the previous view.
(function () {
  'use strict';

  const history = [];
  let current = null;
  const listeners = [];
  // Asked before leaving a view (its unsaved input): false keeps it.
  let mayLeave = () => true;

  function show(name) {
    const views = document.querySelectorAll('.view');
    if (![...views].some((view) => view.dataset.view === name)) return false;
    for (const view of views) view.hidden = view.dataset.view !== name;
    for (const tab of document.querySelectorAll('.tabs button')) {
      if (tab.dataset.view === name) tab.setAttribute('aria-current', 'page');
      else tab.removeAttribute('aria-current');
    }
    current = name;
    document.getElementById('back').hidden = history.length === 0;
    for (const listener of listeners) listener(name);
    return true;
  }

  window.TavuNavigation = {
    // Shows a view and remembers the one before it.
    go(name) {
      if (name === current) return true;
      const previous = current;
      if (previous && !mayLeave(previous)) return false;
      if (!show(name)) return false;
      if (previous) history.push(previous);
      document.getElementById('back').hidden = false;
      return true;
    },
    // Returns to the previous view; false when there is none.
    back() {
      if (history.length === 0 || !mayLeave(current)) return false;
      show(history.pop());
      return true;
    },
    current() { return current; },
    depth() { return history.length; },
    onChange(listener) { listeners.push(listener); },
    guard(check) { mayLeave = check; },
    start(name) { show(name); },
  };
})();
