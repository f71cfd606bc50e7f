// The local development backend: a fake backend on a fixed port, seeded with
// a demo user. Run from web/: npm run backend
import { startFakeBackend } from "./node";
import { DEMO_USER, seedDemoUser } from "./seed";

const port = Number(process.env.PENDRO_FAKE_BACKEND_PORT ?? 54321);
const running = await startFakeBackend({ port });
seedDemoUser(running.backend);
console.log(`fake-backend · listening on ${running.url}`);
console.log(`fake-backend · demo user ${DEMO_USER.email} / ${DEMO_USER.password}`);

const stop = () => void running.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
