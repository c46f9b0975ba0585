// Evaluated in each frame's context before the page's own scripts run. Its value makes the
// frame's postMessage from the extension's native sender: (send) -> a function that passes the
// posted value to send with `decode`, the function (text) -> the bytes of a Base64 text as a
// Uint8Array, or null (null itself when the engine has no Uint8Array.fromBase64). The decoder
// is held by the page's own function and goes with the page: the extension keeps nothing of a
// page's script objects, so nothing of a page outlives it.
//
// The decoder takes what the app's decoder takes: whole groups of four from the standard alphabet, "="
// or "==" only at the end; the bits a last group leaves over need not be zero. fromBase64 would
// also skip white space and take a last group without its "=": both change the count of bytes,
// which is therefore checked. It keeps the engine's own objects, so a page that replaces them
// later changes nothing.
(() => {
  'use strict';
  const fromBase64 = Uint8Array.fromBase64;
  const codeAt = String.prototype.charCodeAt;
  const count = Object.getOwnPropertyDescriptor(
    Object.getPrototypeOf(Uint8Array.prototype), 'length').get;
  const apply = Reflect.apply;
  const loose = Object.freeze({ __proto__: null, lastChunkHandling: 'loose' });
  const decode = typeof fromBase64 !== 'function' ? null : (text) => {
    const length = text.length;
    if (length % 4 !== 0) return null;
    const padding = length && apply(codeAt, text, [length - 1]) === 61
      ? (apply(codeAt, text, [length - 2]) === 61 ? 2 : 1)
      : 0;
    try {
      const bytes = apply(fromBase64, Uint8Array, [text, loose]);
      return apply(count, bytes, []) === length / 4 * 3 - padding ? bytes : null;
    } catch {
      return null;
    }
  };
  return (send) => function postMessage(body) {
    send(body, decode);
  };
})();
