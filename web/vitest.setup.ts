// Node 20 has no WebSocket and jsdom's breaks the backend client, which needs
// one to exist at creation: use the ws package's.
import WebSocket from "ws";

Object.defineProperty(globalThis, "WebSocket", { value: WebSocket, writable: true, configurable: true });
