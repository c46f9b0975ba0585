// Signing in again where the user is: a save that finds the session gone (or none) asks for
// the password over the form, which keeps what was typed; the save is tried again once signed
// in.
(function () {
  'use strict';

  const studio = window.Studio;
  const forms = window.TavuForms;
  const notices = window.TavuNotices;
  const $ = (id) => document.getElementById(id);

  // True once signed in; false when the user gave up.
  function ask(reason) {
    const dialog = $('sign-in-again');
    const form = $('sign-in-again-form');
    $('sign-in-again-reason').textContent = reason;
    $('sign-in-again-error').textContent = '';
    form.reset();
    dialog.showModal();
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

  window.TavuSignInAgain = { signedIn };
})();
