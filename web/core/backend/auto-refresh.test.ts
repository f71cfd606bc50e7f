// A session close to its expiry is refreshed by the client on its own.
import { test, vi } from "vitest";
import { quietConsole } from "../../testing/console";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend({ accessTokenSeconds: 60 });
// A refresh still under way when the backend closes.
quietConsole("error", /fetch failed/);
// The client checks its session on a 30-second interval; only that clock is ours.
vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
const { supabase } = await import("./client");
backend.addUser("fay@example.com", "sesame seed");

test("the client refreshes a short-lived token without being asked", async () => {
  const { data } = await supabase.auth.signInWithPassword({ email: "fay@example.com", password: "sesame seed" });
  const first = data.session?.access_token;
  vi.advanceTimersByTime(30_000);
  await eventually(() => backend.requestsTo("/auth/v1/token").some((r) => r.query.get("grant_type") === "refresh_token"), "a refresh request", 500);
  await eventually(() => {
    const stored = Object.keys(localStorage).find((k) => k.endsWith("-auth-token"));
    const token = (JSON.parse(localStorage.getItem(stored ?? "") ?? "{}") as { access_token?: string }).access_token;
    return token !== undefined && token !== first;
  }, "the new token in local storage");
  await supabase.auth.stopAutoRefresh();
  vi.useRealTimers();
});
