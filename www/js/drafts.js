// What is typed in a guarded form is handed to the app as it is typed: the app keeps it on disk
// until the form is saved or discarded, and gives it back when the page comes back (after the
// app, the machine or the page's engine ended with it unsaved).
(function () {
  'use strict';

  const notices = window.TavuNotices;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavu;
  const guarded = () => document.querySelectorAll('form[data-guarded]');
  const fieldsOf = (form) => form.querySelectorAll('input[name], textarea[name]');

  // The fields the user has changed from what the form starts with; none: nothing to keep.
  function changed(form) {
    const fields = {};
    for (const field of fieldsOf(form)) {
      if (field.value !== field.defaultValue) fields[field.name] = field.value;
    }
    return Object.keys(fields).length ? fields : null;
  }

  function post(form, fields) {
    if (handler) handler.postMessage({ action: 'draft', form: form.id, fields });
  }

  for (const form of guarded()) {
    form.addEventListener('input', () => post(form, changed(form)));
    form.addEventListener('reset', () => post(form, null)); // saved, or discarded
  }

  // `drafts`: {form id: {field name: text}}, as the app kept them; `announce`: the page says so
  // (the app has said it otherwise).
  function restore(drafts, announce = true) {
    const restored = [];
    for (const form of guarded()) {
      const fields = drafts && drafts[form.id];
      if (!fields) continue;
      for (const field of fieldsOf(form)) {
        if (typeof fields[field.name] === 'string') field.value = fields[field.name];
      }
      // Unsaved again, as if typed: leaving asks first.
      form.dispatchEvent(new Event('input', { bubbles: true }));
      restored.push(form.closest('.view').getAttribute('aria-label'));
    }
    if (restored.length && announce) notices.notify(`已恢复未保存的内容：${restored.join('、')}`);
  }

  window.TavuDrafts = { restore };
})();
