// The software-updates card (in a browser and in a scripted shell) and the
// search index catch-up against the fake backend.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, configure } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useUpdateStore } = await import("../core/update/store");
const { scriptBackfill } = await import("../../tools/fake-backend/functions/settings");
const { SearchIndexCard, SoftwareUpdatesCard, formatCheckedAgo, updateStatusLine } = await import("./UpdateCards");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const button = (name: RegExp | string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const backfillCalls = () => backend.requestsTo("/functions/v1/backfill-meeting-embeddings").length;
let shell: TestShell | null = null;

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  useUpdateStore.getState().clear();
  backend.requests.length = 0;
});
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
});

describe("software updates", () => {
  test.each([
    [4, "just now"],
    [59, "59s ago"],
    [75, "1m ago"],
    [89, "1m ago"],
    [90, "2m ago"],
    [3569, "59m ago"],
    [3570, "1h ago"],
    [7200, "2h ago"],
  ])("%s seconds before reads %s", (seconds, text) => expect(formatCheckedAgo(1_000_000_000 - seconds * 1000, 1_000_000_000)).toBe(text));

  test.each([
    [{ kind: "up_to_date", version: "" }, "You're on the latest. Last checked just now."],
    [{ kind: "available", version: "0.3.37" }, "Update 0.3.37 available — click “Update now”. Last checked just now."],
    [{ kind: "error", message: "offline" }, "Couldn't check (offline). Last attempt just now."],
    [{ kind: "unsupported" }, "Updates require the desktop app."],
  ] as const)("the status line of %j", (result, line) => expect(updateStatusLine(result, 1000, 2000)).toBe(line));

  test("in a browser: vdev, both buttons disabled, the launch line", async () => {
    useUpdateStore.getState().setAvailable("0.3.37");
    render(<SoftwareUpdatesCard />);
    await waitFor(() => expect(screen.getByTestId("app-version-badge").textContent).toBe("vdev"));
    expect(button("Check for updates").disabled).toBe(true);
    expect(button("Update to v0.3.37").disabled).toBe(true);
    expect(screen.getByTestId("update-status").textContent).toBe("Auto-checked at app launch — click to re-check now.");
  });

  test("in the shell: a found 0.3.37 offers its install and the available line; an empty check takes it away", async () => {
    shell = enterFakeShell()
      .answer("plugin:app|version", "0.3.36")
      .answer("plugin:updater|check", { version: "0.3.37", currentVersion: "0.3.36", notes: "", date: null });
    render(<SoftwareUpdatesCard />);
    await waitFor(() => expect(screen.getByTestId("app-version-badge").textContent).toBe("v0.3.36"));
    fireEvent.click(button("Check for updates"));
    // The store learns of the update before the card stores the check's answer: wait for both.
    await waitFor(() => expect(screen.getByTestId("update-status").textContent).toBe("Update 0.3.37 available — click “Update now”. Last checked just now."));
    expect(button("Update to v0.3.37")).toBeTruthy();
    shell.answer("plugin:updater|check", null);
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(screen.getByTestId("update-status").textContent).toBe("You're on the latest. Last checked just now."));
    expect(screen.queryByRole("button", { name: "Update to v0.3.37" })).toBeNull();
  });
});

describe("search index", () => {
  const run = () => fireEvent.click(button("Catch up search index"));
  const box = () => screen.getByTestId("backfill-status").textContent;

  test("one call with nothing left: already up to date", async () => {
    scriptBackfill(backend, [{ meetings_processed: 0, embeddings_inserted: 0, has_more: false }]);
    render(<SearchIndexCard />);
    run();
    await waitFor(() => expect(box()).toBe("Already up to date."));
    expect(toasts()).toEqual([["info", "Search index up to date", "Nothing to backfill."]]);
    expect(backfillCalls()).toBe(1);
  });

  test("three calls sum up; a cost shows the absorbed line", async () => {
    scriptBackfill(backend, [
      { meetings_processed: 2, embeddings_inserted: 40, vendor_cost_usd: 0.01, has_more: true },
      { meetings_processed: 2, embeddings_inserted: 35, has_more: true },
      { meetings_processed: 1, embeddings_inserted: 10, has_more: false },
    ]);
    render(<SearchIndexCard />);
    run();
    await waitFor(() => expect(box()).toBe("Done. 85 chunks indexed across 5 meetings."));
    expect(toasts()).toEqual([["success", "Search index caught up", "85 chunks across 5 meetings indexed."]]);
    expect(screen.getByText("Vendor cost absorbed by Pendro — not billed to your account.")).toBeTruthy();
    expect(backfillCalls()).toBe(3);
  });

  test("a backend that always has more is called exactly 50 times", async () => {
    scriptBackfill(backend, [{ meetings_processed: 1, embeddings_inserted: 2, has_more: true }], { repeatLast: true });
    render(<SearchIndexCard />);
    run();
    await waitFor(() => expect(box()).toBe("Done. 100 chunks indexed across 50 meetings."), { timeout: 5000 });
    expect(backfillCalls()).toBe(50);
    expect(screen.queryByText(/Vendor cost absorbed/)).toBeNull();
  });

  test("a failure stops the run and drops the box", async () => {
    scriptBackfill(backend, [
      { meetings_processed: 1, embeddings_inserted: 2, has_more: true },
      { fail: "index down" },
      { meetings_processed: 1, embeddings_inserted: 2, has_more: false },
    ]);
    render(<SearchIndexCard />);
    run();
    await waitFor(() => expect(toasts().map((t) => t[1])).toEqual(["Backfill failed"]));
    expect(screen.queryByTestId("backfill-status")).toBeNull();
    expect(backfillCalls()).toBe(2);
  });
});
