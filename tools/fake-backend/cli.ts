// The local development backend: a fake backend on a fixed port, seeded with
// a demo user. Run from web/: npm run backend
import { DEMO_USER, seedReadyUser } from "./fixtures";
import { startFakeBackend } from "./node";

const port = Number(process.env.PENDRO_FAKE_BACKEND_PORT ?? 54321);
const running = await startFakeBackend({ port });
const demo = running.backend.addUser(DEMO_USER.email, DEMO_USER.password, { full_name: "Demo User" });
seedReadyUser(running.backend, demo, { full_name: "Demo User", subscription_tier: "beta" });
running.backend.insertRows("account_balances", [{ user_id: demo.id, balance_cents: 500, lifetime_topups_cents: 500 }]);
// "Continue with Google" and "Continue with Microsoft" sign in as the demo user.
running.backend.oauthAccount = DEMO_USER.email;
console.log(`fake-backend · listening on ${running.url}`);
console.log(`fake-backend · demo user ${DEMO_USER.email} / ${DEMO_USER.password}`);

const stop = () => void running.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
