// Evaluated in each frame's context before the page's own scripts run. Its value makes the
// frame's postMessage from the extension's native sender: (send) -> a function that passes the
// posted value to send with `decode` (null when the engine has no Uint8Array.fromBase64). The
// decoder is held by the page's own function and goes with the page: the extension keeps
// nothing of a page's script objects, so nothing of a page outlives it.
//
// decode(text, write) hands the bytes of a Base64 text to `write`, a slice at a time, each
// decoded into the same buffer where the engine can (setFromBase64), so that the bytes of a large
// text are never all in memory beside it, and says whether the whole text
// was Base64 the app's decoder takes: whole groups of four from the standard alphabet, "=" or
// "==" only at the end; the bits a last group leaves over need not be zero. fromBase64 would also
// skip white space and take a last group without its "=": both change the count of bytes, which
// is therefore checked for every slice. It keeps the engine's own objects, so a page that
// replaces them later changes nothing.
(() => {
  'use strict';
  const Bytes = Uint8Array;
  const fromBase64 = Bytes.fromBase64;
  const setFromBase64 = Bytes.prototype.setFromBase64;
  const subarray = Bytes.prototype.subarray;
  const codeAt = String.prototype.charCodeAt;
  const slice = String.prototype.slice;
  const count = Object.getOwnPropertyDescriptor(
    Object.getPrototypeOf(Uint8Array.prototype), 'length').get;
  const apply = Reflect.apply;
  const loose = Object.freeze({ __proto__: null, lastChunkHandling: 'loose' });
  const sliceLength = 4 * 256 * 1024; // 1 MiB of text, 768 KiB of bytes
  const decode = typeof fromBase64 !== 'function' ? null : (text, write) => {
    const length = text.length;
    if (length % 4 !== 0) return false;
    const padding = length && apply(codeAt, text, [length - 1]) === 61
      ? (apply(codeAt, text, [length - 2]) === 61 ? 2 : 1)
      : 0;
    const buffer = typeof setFromBase64 === 'function'
      ? new Bytes(Math.min(length, sliceLength) / 4 * 3)
      : null;
    for (let start = 0; start < length; start += sliceLength) {
      const end = Math.min(start + sliceLength, length);
      const piece = apply(slice, text, [start, end]);
      let bytes;
      try {
        bytes = buffer
          ? apply(subarray, buffer, [0, apply(setFromBase64, buffer, [piece, loose]).written])
          : apply(fromBase64, Bytes, [piece, loose]);
      } catch {
        return false;
      }
      const expected = (end - start) / 4 * 3 - (end === length ? padding : 0);
      if (apply(count, bytes, []) !== expected) return false;
      write(bytes);
    }
    return true;
  };
  return (send) => function postMessage(body) {
    send(body, decode);
  };
})();
