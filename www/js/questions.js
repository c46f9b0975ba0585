// The questions the page asks before doing what is hard to undo, in the app's own dialog: the
// page's confirm() carries the question, and the app asks it with the safe answer as the
// default and the other button naming what it does. Outside the app, confirm() shows the text.
(function () {
  'use strict';

  const native = window.OrvexNative;
  const asked = (question, text) => confirm(native ? JSON.stringify(question) : text);

  window.TavuQuestions = {
    // Leaving input not yet saved: the question the app asks for every way of leaving.
    leave: () => asked({ question: 'leave' }, '离开此页？未保存的内容将丢失。'),
    // Whether to do `action` (the button's words) all the same.
    confirm: (heading, body, action) =>
      asked({ question: 'confirm', heading, body, action }, `${heading}\n${body}`),
  };
})();
