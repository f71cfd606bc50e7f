export { chunkedResponse, sseEvent, type StreamPiece } from "./http";
export { FakeBackend, PUBLIC_KEY, functionError, sseResponse, type AuthUser, type Caller, type Fault, type LoggedRequest, type SentText } from "./backend";
export { startFakeBackend, type RunningBackend } from "./node";
export { CURRENT_LEGAL_VERSIONS, DEMO_USER, TABLES, clearScripts, scriptCohost, scriptShareDelivery, scriptStream, seedReadyUser, type CohostAnswer, type ShareDelivery, type StreamAnswer, type TableSpec } from "./fixtures";
export { RealtimeConnection, type RowChange } from "./realtime";
export { totpCode } from "./totp";
