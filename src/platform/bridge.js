// Injected into every page of ours at document start. It is the only door
// between the page and the shell: commands go out as messages that the shell
// answers, events come back through dispatch().
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pendro;
  if (!handler || window.__PENDRO_IPC__) return;

  const listeners = new Map();

  const send = (message) =>
    handler.postMessage(message).then((reply) => {
      if (reply && Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
      return reply ? reply.ok : null;
    });

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  const ipc = {
    invoke(cmd, args) {
      if (isBytes(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        return send({ kind: "invoke", cmd: String(cmd), bytes: Array.from(view) });
      }
      return send({ kind: "invoke", cmd: String(cmd), args: args === undefined ? {} : args });
    },
    emit(event, payload) {
      return send({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = { callback };
      listeners.get(name).add(entry);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(entry);
      };
    },
    dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of Array.from(set)) {
        try {
          entry.callback({ event, payload });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    },
  };
  Object.defineProperty(window, "__PENDRO_IPC__", { value: Object.freeze(ipc) });
})();
