// The notice bar: what holds now. A confirmation fades after a few seconds and goes when the
// view changes; a failure stays until what failed succeeds or the user dismisses it, with 重试
// where trying again helps. Failures are said in our own words.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const successShown = 4000;
  let timer = 0;
  let retry = null;
  let signedOut = () => {};

  function notify(text, { error = false, retry: again = null } = {}) {
    const notice = $('notice');
    clearTimeout(timer);
    notice.textContent = text;
    notice.classList.toggle('error', error);
    $('notice-bar').classList.toggle('error', error);
    $('notice-bar').setAttribute('aria-live', error ? 'assertive' : 'polite');
    notice.hidden = !text;
    $('notice-bar').hidden = !text;
    retry = error ? again : null;
    $('notice-retry').hidden = !retry;
    if (text && !error) timer = setTimeout(() => notify(''), successShown);
  }
  const failureShown = () => $('notice').classList.contains('error') && !$('notice').hidden;

  $('notice-retry').addEventListener('click', () => {
    const again = retry;
    notify('');
    if (again) again();
  });
  $('notice-close').addEventListener('click', () => notify(''));

  // An engine's error (a TypeError, say) has none of our words.
  const userText = (error) => (error && error.userText) || '出现问题，请重试';

  // Shows a failure; `again` is offered as 重试 when the studio server could not be reached.
  // A failure because the server has signed the user out also runs what `onSignedOut` gave.
  function failed(error, again = null) {
    if (error && error.stale) return;
    const text = userText(error);
    notify(text, { error: true, retry: error && error.offline ? again : null });
    if (error && error.signedOut) signedOut(text);
  }

  window.TavuNotices = {
    notify,
    failed,
    failureShown,
    userText,
    onSignedOut(handler) { signedOut = handler; },
  };
})();
