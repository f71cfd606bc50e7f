import { afterEach, describe, expect, test, vi } from "vitest";
import { json } from "../../../tools/fake-backend/http";
import { functionError } from "../../../tools/fake-backend";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../backend/client");
const api = await import("./api");
const { getFeedbackClientInfo, listFeedbackMessages, mergeFeedbackMessage, submitFeedback, subscribeFeedbackMessages } = api;

const PASSWORD = "long enough";
const fay = backend.addUser("fay@example.com", PASSWORD);
const other = backend.addUser("otto@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: "fay@example.com", password: PASSWORD });
const submitFeedbackOriginal = backend.functions.get("submit-feedback")!;

afterEach(() => {
  backend.functions.set("submit-feedback", submitFeedbackOriginal);
  backend.clearFaults();
  delete window.__PENDRO_IPC__;
  vi.restoreAllMocks();
});

const msg = (id: string, createdAt: string) => ({ id, author: "user", body: id, pagePath: "/", pageLabel: "Dashboard", createdAt });

describe("mergeFeedbackMessage", () => {
  const list = [msg("a", "2026-01-01T10:00:00.000Z"), msg("c", "2026-01-01T12:00:00.000Z")];

  test("a message whose id is already listed leaves the same list", () => {
    expect(mergeFeedbackMessage(list, { ...msg("c", "2026-01-01T09:00:00.000Z"), body: "changed" })).toBe(list);
  });

  test.each([
    ["between", "2026-01-01T11:00:00.000Z", ["a", "b", "c"]],
    ["before all", "2026-01-01T09:59:59.999Z", ["b", "a", "c"]],
    ["after all", "2026-01-01T12:00:00.001Z", ["a", "c", "b"]],
  ])("a new message %s lands in time order", (_where, createdAt, ids) => {
    const merged = mergeFeedbackMessage(list, msg("b", createdAt));
    expect(merged.map((m) => m.id)).toEqual(ids);
    expect(list.map((m) => m.id)).toEqual(["a", "c"]);
  });
});

describe("submitFeedback", () => {
  test("sends the body, answers the stored row's id, and the row is the caller's", async () => {
    const id = await submitFeedback("The export is slow", "/relationships?tab=accounts", "Relationships", "dev", "Linux x86_64");
    const sent = backend.requestsTo("/functions/v1/submit-feedback").at(-1)!;
    expect(JSON.parse(sent.body)).toEqual({
      body: "The export is slow",
      pagePath: "/relationships?tab=accounts",
      pageLabel: "Relationships",
      appVersion: "dev",
      platform: "Linux x86_64",
    });
    expect(backend.rows("feedback_messages").find((r) => r.id === id)).toMatchObject({
      user_id: fay.id,
      author: "user",
      body: "The export is slow",
      page_path: "/relationships?tab=accounts",
      page_label: "Relationships",
    });
  });

  test.each([
    ["the function's error.message", () => functionError(422, "too_long", "Message is too long"), "Message is too long"],
    ["the library's message for a body without error.message", () => json(500, { error: { code: "x" } }), "Edge Function returned a non-2xx status code"],
    ["the library's message for a JSON body without error", () => json(500, { message: "raw" }), "Edge Function returned a non-2xx status code"],
    [
      "the library's message for a body that is not JSON",
      () => new Response("upstream timeout", { status: 502 }),
      "Edge Function returned a non-2xx status code",
    ],
    ["the function's check of a blank body", submitFeedbackOriginal, "body is required"],
    ["no feedbackId in the answer", () => json(200, { ok: true }), "No response from server"],
    ["an empty answer", () => new Response(null, { status: 200 }), "No response from server"],
  ])("fails with %s", async (_case, answer, reason) => {
    backend.functions.set("submit-feedback", answer);
    await expect(submitFeedback("  ", "/", "Dashboard", "dev", "web")).rejects.toThrow(new Error(reason));
  });

  test("a request that never reaches the backend fails with the library's message", async () => {
    backend.injectFault({ path: "/functions/v1/submit-feedback", drop: true });
    await expect(submitFeedback("hi", "/", "Dashboard", "dev", "web")).rejects.toThrow(new Error("Failed to send a request to the Edge Function"));
  });

  test('an error without any message fails with "Couldn\'t send feedback"', async () => {
    // The client hands out a fresh functions object on every read: stub the class's method.
    vi.spyOn(Object.getPrototypeOf(supabase.functions) as typeof supabase.functions, "invoke").mockResolvedValueOnce({
      data: null,
      error: Object.assign(new Error(""), { context: undefined }),
    } as never);
    await expect(submitFeedback("hi", "/", "Dashboard", "dev", "web")).rejects.toThrow(new Error("Couldn't send feedback"));
  });
});

describe("getFeedbackClientInfo", () => {
  test.each([
    ["Linux x86_64", "Linux x86_64"],
    ["", "web"],
  ])('outside the shell: version "dev" and the browser\'s platform %j', async (own, platform) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(own);
    expect(await getFeedbackClientInfo()).toEqual({ appVersion: "dev", platform });
  });

  test.each([
    [
      { "plugin:app|version": "0.3.36", "plugin:os|platform": "linux" },
      { appVersion: "0.3.36", platform: "linux" },
    ],
    [{ "plugin:os|platform": "linux" }, { appVersion: "dev", platform: "linux" }],
    [{ "plugin:app|version": "0.3.36" }, { appVersion: "0.3.36", platform: "MacIntel" }],
  ])("inside the shell, answering %j", async (answers: Record<string, string>, info) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    window.__PENDRO_IPC__ = {
      invoke: (cmd: string) => (cmd in answers ? Promise.resolve(answers[cmd]) : Promise.reject(`Command ${cmd} not found`)),
      emit: () => Promise.resolve(null),
      listen: () => () => undefined,
    };
    // Each case is a shell run of its own: the shell's version answer is kept for a run.
    vi.resetModules();
    const fresh = await import("./api");
    expect(await fresh.getFeedbackClientInfo()).toEqual(info);
  });
});

describe("the thread", () => {
  test("lists the user's own messages, oldest first, named as the front end names them", async () => {
    backend.rows("feedback_messages").length = 0;
    backend.insertRows("feedback_messages", [
      { user_id: fay.id, author: "staff", body: "Thanks!", page_path: "/", page_label: "Dashboard", created_at: "2026-02-01T10:05:00.000Z" },
      { user_id: other.id, body: "not hers", created_at: "2026-02-01T09:00:00.000Z" },
      { user_id: fay.id, body: "Broken\nbutton", page_path: "/", page_label: "Dashboard", created_at: "2026-02-01T10:00:00.000Z" },
    ]);
    const rows = backend.rows("feedback_messages");
    expect(await listFeedbackMessages()).toEqual([
      { id: rows[2]!.id, author: "user", body: "Broken\nbutton", pagePath: "/", pageLabel: "Dashboard", createdAt: "2026-02-01T10:00:00.000Z" },
      { id: rows[0]!.id, author: "staff", body: "Thanks!", pagePath: "/", pageLabel: "Dashboard", createdAt: "2026-02-01T10:05:00.000Z" },
    ]);
    const query = backend.requestsTo("/rest/v1/feedback_messages").at(-1)!.query;
    expect([query.get("order"), query.get("limit")]).toEqual(["created_at.desc", "200"]);
  });

  test("a thread longer than the limit shows its newest 200, oldest first", async () => {
    backend.rows("feedback_messages").length = 0;
    const at = (i: number) => new Date(Date.UTC(2026, 1, 1, 0, i)).toISOString();
    // Inserted out of order, and another user's newer messages beside them.
    const rows = Array.from({ length: 260 }, (_, i) => ({ user_id: fay.id, author: i % 10 === 9 ? "staff" : "user", body: `m${i}`, created_at: at(i) }));
    backend.insertRows("feedback_messages", [...rows.slice(130), ...rows.slice(0, 130)]);
    backend.insertRows("feedback_messages", [{ user_id: other.id, body: "not hers", created_at: at(300) }]);
    const listed = await listFeedbackMessages();
    expect(listed.map((m) => m.body)).toEqual(rows.slice(60).map((r) => r.body));
    expect(listed.at(-1)).toMatchObject({ author: "staff", body: "m259" });
  });

  test("a failed load fails with the backend's message", async () => {
    backend.injectFault({ path: "/rest/v1/feedback_messages", status: 500, body: { message: "thread unavailable" }, times: 1 });
    await expect(listFeedbackMessages()).rejects.toThrow(new Error("thread unavailable"));
  });

  test("follows inserts into the user's thread until it is ended", async () => {
    const got: string[] = [];
    const end = subscribeFeedbackMessages(fay.id, (m) => got.push(`${m.author}:${m.body}`));
    await eventually(() => backend.realtimeTopics().includes(`realtime:feedback:${fay.id}`), "the join");
    backend.insertRows("feedback_messages", [{ user_id: other.id, author: "staff", body: "for otto" }]);
    backend.insertRows("feedback_messages", [{ user_id: fay.id, author: "staff", body: "for fay" }]);
    await eventually(() => got.length === 1, "the staff reply");
    expect(got).toEqual(["staff:for fay"]);

    end();
    await eventually(() => !backend.realtimeTopics().includes(`realtime:feedback:${fay.id}`), "the leave");
    backend.insertRows("feedback_messages", [{ user_id: fay.id, author: "staff", body: "too late" }]);
    // A fresh subscription sees the next insert; the ended one stays silent.
    const again: string[] = [];
    const endAgain = subscribeFeedbackMessages(fay.id, (m) => again.push(m.body));
    await eventually(() => backend.realtimeTopics().includes(`realtime:feedback:${fay.id}`), "the second join");
    backend.insertRows("feedback_messages", [{ user_id: fay.id, author: "staff", body: "second" }]);
    await eventually(() => again.length === 1, "the second reply");
    expect(got).toEqual(["staff:for fay"]);
    endAgain();
  });

  test("ending and subscribing again at once still follows the thread", async () => {
    const got: string[] = [];
    const endFirst = subscribeFeedbackMessages(fay.id, () => got.push("first"));
    await eventually(() => backend.realtimeTopics().includes(`realtime:feedback:${fay.id}`), "the first join");
    endFirst();
    const end = subscribeFeedbackMessages(fay.id, (m) => got.push(m.body));
    // Replies keep coming until one arrives: the second subscription must end up joined.
    await eventually(() => {
      if (got.length === 0) backend.insertRows("feedback_messages", [{ user_id: fay.id, author: "staff", body: "reopened" }]);
      return got.length > 0;
    }, "a reply on the second subscription");
    expect(new Set(got)).toEqual(new Set(["reopened"]));
    end();
  });
});
