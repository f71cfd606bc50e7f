// @vitest-environment node
// Field captures through the real client against the fake backend: the key,
// what extract-field is sent, the upsert on (meeting, key) and its rule.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { OutOfCreditError } = await import("../../core/backend/edge-error");
const { scriptExtract } = await import("../../../tools/fake-backend/functions/documents");
const { captureKey, extractField, listFieldCaptures, saveFieldCapture } = await import("./captures");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const signIn = (user: { email: string }) => supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
await signIn(ada);

const meeting = (owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title: "Deal" }])[0]!.id as string;
const extractBodies = () => backend.requestsTo("/functions/v1/extract-field").map((r) => JSON.parse(r.body) as unknown);
const captures = () => backend.tables.get("meeting_field_captures") ?? [];

beforeEach(async () => {
  backend.tables.set("account_balances", []);
  backend.tables.set("meeting_field_captures", []);
  backend.requests.length = 0;
  scriptExtract(backend, { found: false });
  if ((await supabase.auth.getSession()).data.session?.user.id !== ada.id) await signIn(ada);
});

describe("captureKey", () => {
  test.each([
    ["  Client Name  ", "client name"],
    ["Client\tName", "client name"],
    ["CLIENT   \n name", "client name"],
    ["Start date", "start date"],
    ["", ""],
  ])("%j → %j", (label, key) => {
    expect(captureKey(label)).toBe(key);
  });
});

describe("extractField", () => {
  test("absent description, type, audience and tail text go as null; the answer comes back unchanged", async () => {
    const id = meeting();
    scriptExtract(backend, { found: true, value: "Globex", source_quote: "we are Globex" });
    const answer = await extractField({ meetingId: id, field: { label: "Client" } });
    expect(answer).toEqual({ found: true, value: "Globex", source_quote: "we are Globex" });
    await extractField({ meetingId: id, field: { label: "Fee", description: "the fee", type: "currency", audience: "recipient" }, tailText: "five dollars" });
    expect(extractBodies()).toEqual([
      { meeting_id: id, field: { label: "Client", description: null, type: null, audience: null }, tail_text: null },
      { meeting_id: id, field: { label: "Fee", description: "the fee", type: "currency", audience: "recipient" }, tail_text: "five dollars" },
    ]);
  });

  test("out of credit is its own kind; another failure carries the label and the backend's message", async () => {
    const id = meeting();
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    await expect(extractField({ meetingId: id, field: { label: "Client" } })).rejects.toBeInstanceOf(OutOfCreditError);
    backend.tables.set("account_balances", []);
    await expect(extractField({ meetingId: meeting(bob.id), field: { label: "Client" } })).rejects.toThrow(
      "Couldn't grab that from the conversation: Meeting not found",
    );
  });
});

describe("saveFieldCapture and listFieldCaptures", () => {
  test("two saves for one key leave one row holding the second; a manual one drops the quote", async () => {
    const id = meeting();
    const first = await saveFieldCapture({
      meetingId: id,
      varKey: "client",
      label: "Client",
      fieldType: "text",
      audience: "recipient",
      value: "Globex",
      sourceQuote: "we are Globex",
      via: "ai",
    });
    expect(first).toMatchObject({ meeting_id: id, var_key: "client", owner_id: ada.id, value: "Globex", source_quote: "we are Globex", captured_via: "ai" });
    const second = await saveFieldCapture({ meetingId: id, varKey: "client", label: "Client", value: "Initech", via: "manual" });
    expect(second).toMatchObject({ value: "Initech", source_quote: null, captured_via: "manual", field_type: null, audience: null });
    expect(captures()).toHaveLength(1);
    expect(await listFieldCaptures(id)).toEqual([expect.objectContaining({ var_key: "client", value: "Initech" })]);
  });

  test("without a user: Not signed in, and nothing written", async () => {
    const id = meeting();
    await supabase.auth.signOut();
    await expect(saveFieldCapture({ meetingId: id, varKey: "client", label: "Client", value: "x", via: "manual" })).rejects.toThrow(/^Not signed in$/);
    expect(captures()).toEqual([]);
  });

  test("another user's meeting takes no capture, and their captures never reach the list", async () => {
    const bobs = meeting(bob.id);
    await expect(saveFieldCapture({ meetingId: bobs, varKey: "client", label: "Client", value: "x", via: "manual" })).rejects.toThrow(
      /^Couldn't save capture: /,
    );
    const mine = meeting();
    backend.insertRows("meeting_field_captures", [{ meeting_id: mine, var_key: "fee", owner_id: bob.id, label: "Fee", value: "5", captured_via: "manual" }]);
    expect(await listFieldCaptures(mine)).toEqual([]);
  });
});
