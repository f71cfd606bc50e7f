// The local development backend: a fake backend on a fixed port, seeded with
// a demo user. Run from web/: npm run backend
import { startFakeBackend } from "./node";
import { DEMO_USER, seedDemoUser } from "./seed";

const port = Number(process.env.PENDRO_FAKE_BACKEND_PORT ?? 54321);
// As the hosted max-rows by default; "none" lifts the cap, a number sets it.
const cap = process.env.PENDRO_FAKE_BACKEND_MAX_ROWS;
const maxRows = cap === undefined || cap === "" ? undefined : cap === "none" ? Infinity : Number(cap);
if (maxRows !== undefined && !(maxRows > 0)) throw new Error(`PENDRO_FAKE_BACKEND_MAX_ROWS: a number of rows or "none", not ${cap}`);
const running = await startFakeBackend({ port, maxRows });
seedDemoUser(running.backend);
console.log(`fake-backend · listening on ${running.url}`);
console.log(`fake-backend · a read answers at most ${running.backend.maxRows} rows`);
console.log(`fake-backend · demo user ${DEMO_USER.email} / ${DEMO_USER.password}`);

const stop = () => void running.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
