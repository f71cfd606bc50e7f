export { FakeBackend, PUBLIC_KEY, functionError, sseResponse, type AuthUser, type Fault, type LoggedRequest } from "./backend";
export { startFakeBackend, type RunningBackend } from "./node";
export { DEMO_USER, TABLES, type TableSpec } from "./fixtures";
