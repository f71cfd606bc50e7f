// @vitest-environment node
import { beforeEach, expect, test } from "vitest";
import { FunctionsFetchError } from "@supabase/supabase-js";
import { functionError } from "../../../tools/fake-backend";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("./client");
// The app layer hands the credits reload to the error toast.
await import("../../app/wiring");
const { toastEdgeError } = await import("./toast-edge-error");
const { useToastStore } = await import("../toast/store");
const { useCreditsStore } = await import("../../shared/plans/credits-store");

const user = backend.addUser("cy@example.com", "hunter22");
backend.insertRows("account_balances", [{ user_id: user.id, balance_cents: 0, lifetime_charges_cents: 900, lifetime_topups_cents: 900 }]);
await supabase.auth.signInWithPassword({ email: "cy@example.com", password: "hunter22" });

async function failureOf(answer: () => Response): Promise<unknown> {
  backend.functions.set("summarize-meeting", answer);
  const { error } = await supabase.functions.invoke("summarize-meeting", { body: {} });
  return error;
}

const shown = () => useToastStore.getState().toasts.map((t) => ({ variant: t.variant, title: t.title, description: t.description }));

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  useCreditsStore.getState().clear();
  backend.requests.length = 0;
});

test("out of credit shows the warning, answers true and reloads the balance", async () => {
  const error = await failureOf(() => functionError(402, "tier_cap_reached", "cap", { capability: "balance" }));
  expect(await toastEdgeError(error, "Couldn't summarize")).toBe(true);
  expect(shown()).toEqual([{ variant: "warning", title: "Out of credit", description: "You're out of credits. Open Settings → Credits to top up." }]);
  await eventually(() => useCreditsStore.getState().balance !== null, "the balance reload");
  expect(useCreditsStore.getState().balance).toMatchObject({ user_id: user.id, balance_cents: 0 });
  expect(backend.requestsTo("/rest/v1/account_balances")).toHaveLength(1);
});

test("the same code for another capability is an ordinary error toast", async () => {
  const error = await failureOf(() => functionError(402, "tier_cap_reached", "Seat limit reached", { capability: "seats" }));
  expect(await toastEdgeError(error, "Couldn't summarize")).toBe(false);
  expect(shown()).toEqual([{ variant: "error", title: "Couldn't summarize", description: "Seat limit reached" }]);
  expect(backend.requestsTo("/rest/v1/account_balances")).toHaveLength(0);
});

test('without a title the error toast says "Something went wrong"', async () => {
  const error = await failureOf(() => new Response("upstream timeout", { status: 504 }));
  expect(await toastEdgeError(error)).toBe(false);
  expect(shown()).toEqual([{ variant: "error", title: "Something went wrong", description: "upstream timeout" }]);
});

test("a failure to reach the backend shows the library's message", async () => {
  expect(await toastEdgeError(new FunctionsFetchError(new TypeError("fetch failed")), "Couldn't sync")).toBe(false);
  expect(shown()).toEqual([{ variant: "error", title: "Couldn't sync", description: "Failed to send a request to the Edge Function" }]);
});
