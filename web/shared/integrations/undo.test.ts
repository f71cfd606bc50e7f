// @vitest-environment node
// The one undo of an integration write against the fake backend: what counts
// as undone, and the one reading of a failure.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { undoIntegrationWrite } = await import("./undo");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const answering = (status: number, body: string | null, type = "application/json") =>
  backend.functions.set("undo-integration-write", () => new Response(body, { status, headers: body === null ? {} : { "content-type": type } }));
const LONG = `CRM said no: ${"z".repeat(287)}`;

beforeEach(() => backend.functions.delete("undo-integration-write"));

describe("undoIntegrationWrite", () => {
  test.each([
    ["undone true", 200, JSON.stringify({ undone: true }), true],
    ["undone false", 200, JSON.stringify({ undone: false }), false],
    ["undone as a text", 200, JSON.stringify({ undone: "true" }), false],
    ["no body", 204, null, false],
  ])("answered %s → %s", async (_, status, body, undone) => {
    answering(status, body);
    const sent = backend.requestsTo("/functions/v1/undo-integration-write").length;
    expect(await undoIntegrationWrite("w1")).toBe(undone);
    expect(
      backend
        .requestsTo("/functions/v1/undo-integration-write")
        .slice(sent)
        .map((r) => JSON.parse(r.body ?? "null")),
    ).toEqual([{ write_id: "w1" }]);
  });

  test.each([
    ["the error's message", JSON.stringify({ error: { message: "Write not found" } }), "application/json", "Write not found"],
    ["a long plain text, cut at 200", LONG, "text/plain", `${LONG.slice(0, 200)}…`],
    ["a JSON body without an error, as it is", JSON.stringify({ message: "nope" }), "application/json", '{"message":"nope"}'],
  ])("a refusal with %s throws it", async (_, body, type, message) => {
    answering(500, body, type);
    await expect(undoIntegrationWrite("w1")).rejects.toEqual(new Error(message));
  });
});
