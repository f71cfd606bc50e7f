// Node 20 has no WebSocket and jsdom's breaks the backend client, which needs
// one to exist at creation: use the ws package's.
import WebSocket from "ws";

Object.defineProperty(globalThis, "WebSocket", { value: WebSocket, writable: true, configurable: true });

// The page tests' waits (findBy…, waitFor) get room for a loaded machine; they
// return as soon as what they wait for shows.
import { configure } from "@testing-library/react";
import { vi } from "vitest";
import { scaled } from "./testing/time-scale";

configure({ asyncUtilTimeout: scaled(5_000) });
vi.setConfig({ testTimeout: scaled(20_000) });
