// Signing in again where the user is: a save that finds the session gone (or none) asks for
// the password over the form, which keeps what was typed; the save is tried again once signed
// in. The panel knows who signed in last and asks only for the password; 取消 leaves a notice
// with 登录, which opens the panel again.
(function () {
  'use strict';

  const studio = window.Studio;
  const forms = window.TavuForms;
  const notices = window.TavuNotices;
  const $ = (id) => document.getElementById(id);

  // True once signed in; false when the user gave up. `resumes`: a save goes on after it.
  function ask(reason, { resumes = true } = {}) {
    const dialog = $('sign-in-again');
    const form = $('sign-in-again-form');
    if (dialog.open) return Promise.resolve(false); // one panel: the first asker's
    const user = studio.user();
    form.reset();
    form.username.value = user;
    $('sign-in-again-title').textContent = user ? `以 ${user} 身份重新登录` : '重新登录';
    $('sign-in-again-user').hidden = Boolean(user);
    $('sign-in-again-hint').hidden = !resumes;
    $('sign-in-again-reason').textContent = reason;
    $('sign-in-again-error').textContent = '';
    dialog.showModal();
    (user ? form.password : form.username).focus();
    return new Promise((resolve) => {
      const finish = (signedIn) => {
        form.removeEventListener('submit', submit);
        dialog.removeEventListener('cancel', cancel);
        $('sign-in-again-cancel').removeEventListener('click', cancel);
        dialog.close();
        resolve(signedIn);
      };
      async function submit(event) {
        event.preventDefault();
        if (!forms.check(form)) return;
        const data = new FormData(form);
        try {
          await studio.signIn(data.get('username'), data.get('password'));
          finish(true);
          // The widgets, signed out with the old session, get the new one now: what the user
          // was doing goes on without waiting for them.
          studio.publish().catch(() => {});
        } catch (error) {
          $('sign-in-again-error').textContent = notices.userText(error);
        }
      }
      function cancel(event) {
        event.preventDefault();
        finish(false);
      }
      form.addEventListener('submit', submit);
      dialog.addEventListener('cancel', cancel);
      $('sign-in-again-cancel').addEventListener('click', cancel);
    });
  }

  // `action` that asks for signing in again when the session is gone, then tries once more.
  const signedIn = (action) => async (data) => {
    try {
      return await action(data);
    } catch (error) {
      if (!error.signedOut) throw error;
      if (!(await ask(error.userText))) throw error;
      return action(data);
    }
  };

  // The notice's 登录: the panel, then what failed (the save) again, or the day shown again.
  notices.onSignIn(async (reason, again) => {
    if (!(await ask(reason, { resumes: Boolean(again) }))) {
      const error = Object.assign(new Error(reason), { userText: reason, signedOut: true });
      notices.failed(error, again);
      return;
    }
    notices.notify('');
    if (again) again();
    else window.TavuSchedule.show();
  });

  window.TavuSignInAgain = { signedIn, ask };
})();
