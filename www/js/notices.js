// The notice bar: what holds now. A confirmation fades after a few seconds and goes when the
// view changes; a failure stays until what failed succeeds or the user dismisses it, with 重试
// where trying again helps and 登录 where the session is gone. Failures are said in our own
// words.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const successShown = 4000;
  let timer = 0;
  let action = null;
  let signedOut = () => {};
  let signIn = null;

  // `retry`: offered as 重试; `action`: { label, run } offered instead (a failure's only).
  function notify(text, { error = false, retry: again = null, action: offered = null } = {}) {
    const notice = $('notice');
    clearTimeout(timer);
    notice.textContent = text;
    notice.classList.toggle('error', error);
    $('notice-bar').classList.toggle('error', error);
    $('notice-bar').setAttribute('aria-live', error ? 'assertive' : 'polite');
    notice.hidden = !text;
    $('notice-bar').hidden = !text;
    action = !error ? null : offered || (again && { label: '重试', run: again });
    $('notice-retry').hidden = !action;
    if (action) $('notice-retry').textContent = action.label;
    if (text && !error) timer = setTimeout(() => notify(''), successShown);
  }
  const failureShown = () => $('notice').classList.contains('error') && !$('notice').hidden;

  $('notice-retry').addEventListener('click', () => {
    const chosen = action;
    notify('');
    if (chosen) chosen.run();
  });
  $('notice-close').addEventListener('click', () => notify(''));

  // An engine's error (a TypeError, say) has none of our words.
  const userText = (error) => (error && error.userText) || '出现问题，请重试';

  // Shows a failure; `again` is offered as 重试 when the studio server could not be reached,
  // and what `onSignIn` gave as 登录 (then `again`) when the session is gone. A failure because the server has
  // signed the user out also runs what `onSignedOut` gave.
  function failed(error, again = null) {
    if (error && error.stale) return;
    const text = userText(error);
    const gone = Boolean(error && error.signedOut);
    notify(text, {
      error: true,
      retry: error && error.offline ? again : null,
      action: gone && signIn ? { label: '登录', run: () => signIn(text, again) } : null,
    });
    if (gone) signedOut(text);
  }

  window.TavuNotices = {
    notify,
    failed,
    failureShown,
    userText,
    onSignedOut(handler) { signedOut = handler; },
    // `handler(reason, again)` signs in again (then does `again`, if any), offered as 登录 on a
    // failure that ended the session.
    onSignIn(handler) { signIn = handler; },
  };
})();
