// The forms' own checks, said in our words next to the field (the engine's messages may be in
// any language), and the rules of a booking's time.
(function () {
  'use strict';

  // "2200", "22:00", "9:30", "930", "22" → "22:00", "09:30"…; anything else → "".
  function clockTime(text) {
    const found = /^\s*(\d{1,2})(?:[:：.]?(\d{2}))?\s*$/.exec(String(text || ''));
    if (!found) return '';
    const hours = Number(found[1]);
    const minutes = Number(found[2] || '0');
    if (hours > 23 || minutes > 59) return '';
    return `${String(hours).padStart(2, '0')}:${String(minutes).padStart(2, '0')}`;
  }

  const minutesOf = (clock) => {
    const [hours, minutes] = clock.split(':').map(Number);
    return hours * 60 + minutes;
  };

  // The first session of `sessions` whose time overlaps `minutes` from `start` ("HH:MM").
  function overlapping(sessions, start, minutes) {
    const from = minutesOf(start);
    const to = from + minutes;
    return sessions.find((session) => {
      if (!clockTime(session.start) || !clockTime(session.end)) return false;
      const begins = minutesOf(clockTime(session.start));
      let ends = minutesOf(clockTime(session.end));
      if (ends <= begins) ends += 24 * 60; // ends after midnight
      return from < ends && begins < to;
    }) || null;
  }

  // What is wrong with a field's value, or "" when nothing is.
  const rules = {
    required: (value) => (value.trim() ? '' : '请填写此项'),
    time: (value) => (clockTime(value) ? '' : '请按“22:00”或“2200”的格式填写时间'),
    date: (value) => (/^\d{4}-\d{2}-\d{2}$/.test(value) ? '' : '请选择日期'),
    minutes: (value) => {
      const number = Number(value);
      return Number.isInteger(number) && number >= 10 && number <= 240 ? '' : '时长应为 10 到 240 分钟';
    },
    phone: (value) => (value.trim() === '' || /^\+?[0-9][0-9 -]{5,19}$/.test(value.trim())
      ? '' : '请填写有效的电话号码（数字，可含 +、空格或 -）'),
  };

  function problemOf(field) {
    const value = field.value;
    if (field.dataset.rule !== 'phone' && field.required && rules.required(value)) {
      return rules.required(value);
    }
    const rule = rules[field.dataset.rule];
    return rule ? rule(value) : '';
  }

  // A field's problem is said under it, outside its label: the field's name stays the label's
  // words, and the problem is its description.
  function mark(field, problem) {
    const id = `${field.form.id}-${field.name}-error`;
    let note = document.getElementById(id);
    if (!note) {
      note = document.createElement('span');
      note.className = 'field-error';
      note.id = id;
      (field.closest('label') || field).after(note);
      field.setAttribute('aria-describedby', note.id);
    }
    note.textContent = problem;
    note.hidden = !problem;
    if (problem) field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
  }

  // Checks every field of `form`; marks those that are wrong and focuses the first. True when
  // all are right.
  function check(form) {
    let first = null;
    for (const field of form.querySelectorAll('input[name], textarea[name]')) {
      const problem = problemOf(field);
      mark(field, problem);
      if (problem && !first) first = field;
    }
    if (first) first.focus();
    return !first;
  }

  function clear(form) {
    for (const field of form.querySelectorAll('[aria-invalid]')) mark(field, '');
  }

  // A field once marked is checked again as it is corrected.
  document.addEventListener('input', (event) => {
    const field = event.target;
    if (field.getAttribute && field.getAttribute('aria-invalid')) mark(field, problemOf(field));
  });

  window.TavuForms = { clockTime, overlapping, check, clear };
})();
