// @vitest-environment node
// What streamed answers may carry: each item passes cleaned or is dropped whole.
import { describe, expect, test } from "vitest";
import { actionsProposal, intentSchema, navigateIntentSchema, searchStateEventSchema, sourcesEventSchema } from "./schemas";

const ID = "0b6f2a0e-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

describe("navigateIntentSchema", () => {
  test.each<[string, unknown, unknown]>([
    ["a meeting by id", { kind: "navigate", target: { kind: "meeting", id: ID } }, { kind: "navigate", target: { kind: "meeting", id: ID } }],
    [
      "a meeting by ref alone",
      { kind: "navigate", target: { kind: "meeting", ref: "Acme sync" } },
      { kind: "navigate", target: { kind: "meeting", ref: "Acme sync" } },
    ],
    [
      "an upper-case UUID",
      { kind: "navigate", target: { kind: "task", id: ID.toUpperCase() } },
      { kind: "navigate", target: { kind: "task", id: ID.toUpperCase() } },
    ],
    [
      "a route that loses its id",
      { kind: "navigate", target: { kind: "route", name: "tasks", id: ID } },
      { kind: "navigate", target: { kind: "route", name: "tasks" } },
    ],
    [
      "extra fields dropped, a blank ref kept",
      { kind: "navigate", target: { kind: "person", ref: " ", x: 1 }, reason: "", y: 2 },
      { kind: "navigate", target: { kind: "person", ref: " " }, reason: "" },
    ],
    [
      "a highlight of 200 code units",
      { kind: "navigate", target: { kind: "route", name: "shared" }, highlight: "h".repeat(200) },
      { kind: "navigate", target: { kind: "route", name: "shared" }, highlight: "h".repeat(200) },
    ],
  ])("passes: %s", (_, intent, cleaned) => {
    expect(navigateIntentSchema.safeParse(intent)).toEqual({ success: true, data: cleaned });
  });

  test.each<[string, unknown]>([
    ["both id and ref", { kind: "navigate", target: { kind: "meeting", id: ID, ref: "x" } }],
    ["neither id nor ref", { kind: "navigate", target: { kind: "document" } }],
    ["an id that is no UUID", { kind: "navigate", target: { kind: "account", id: "42" } }],
    ["a person without ref", { kind: "navigate", target: { kind: "person" } }],
    ["a route named home", { kind: "navigate", target: { kind: "route", name: "home" } }],
    ["an unknown target kind", { kind: "navigate", target: { kind: "planet", ref: "x" } }],
    ["a ref of 301 code units", { kind: "navigate", target: { kind: "meeting", ref: "r".repeat(301) } }],
    ["a reason of 201 code units", { kind: "navigate", target: { kind: "route", name: "tasks" }, reason: "r".repeat(201) }],
    ["an optional key that is null", { kind: "navigate", target: { kind: "route", name: "tasks" }, highlight: null }],
    ["another kind", { kind: "create_task", target: { kind: "route", name: "tasks" } }],
  ])("fails: %s", (_, intent) => {
    expect(navigateIntentSchema.safeParse(intent).success).toBe(false);
  });

  test("both or neither of id and ref is reported at the target", () => {
    const result = navigateIntentSchema.safeParse({ kind: "navigate", target: { kind: "meeting" } });
    expect(result.error?.issues).toEqual([expect.objectContaining({ path: ["target"], message: "Provide exactly one of target.id or target.ref." })]);
  });
});

describe("stream events", () => {
  const source = (n: number) => ({ url: `https://example.com/${n}`, title: `Source ${n}` });

  test.each<[string, unknown, boolean]>([
    ["20 sources", { type: "pendro_sources", sources: Array.from({ length: 20 }, (_, i) => source(i)) }, true],
    ["21 sources", { type: "pendro_sources", sources: Array.from({ length: 21 }, (_, i) => source(i)) }, false],
    ["a relative URL", { type: "pendro_sources", sources: [source(1), { url: "/docs", title: "Docs" }] }, false],
    ["an empty title", { type: "pendro_sources", sources: [{ url: "https://a.example", title: "" }] }, false],
    ["a title of 301 code units", { type: "pendro_sources", sources: [{ url: "https://a.example", title: "t".repeat(301) }] }, false],
    [
      "a javascript: address (it parses; drawing it is the link helper's job)",
      { type: "pendro_sources", sources: [{ url: "javascript:alert(1)", title: "x" }] },
      true,
    ],
  ])("sources event with %s: %s", (_, event, passes) => {
    expect(sourcesEventSchema.safeParse(event).success).toBe(passes);
  });

  test.each<[unknown, boolean]>([
    [{ type: "pendro_search_state", active: true }, true],
    [{ type: "pendro_search_state", active: false, extra: 1 }, true],
    [{ type: "pendro_search_state", active: "true" }, false],
    [{ type: "pendro_search_state" }, false],
    [{ type: "pendro_sources", active: true }, false],
  ])("search state %j passes: %s", (event, passes) => {
    expect(searchStateEventSchema.safeParse(event).success).toBe(passes);
  });
});

describe("intentSchema", () => {
  const target = { kind: "contact", name: "Cy" };
  const attendees = (n: number) => Array.from({ length: n }, (_, i) => `p${i}@acme.com`);
  const recipients = (n: number) => Array.from({ length: n }, (_, i) => ({ email: `r${i}@acme.com`, name: `R${i}` }));
  const invoice = (line: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ kind: "create_invoice", customer: {}, lines: [line], ...extra });
  const draft = (body: string) => ({ kind: "draft_email", to: ["a@acme.com"], subject: "Hi", body });

  test.each<[string, unknown, boolean]>([
    ["a log with its occurredAt absent", { kind: "log_activity", target, title: "Call", body: "Notes" }, true],
    ["a log whose occurredAt is null", { kind: "log_activity", target, title: "Call", body: "Notes", occurredAt: null }, false],
    ["a contact e-mail of three code units, no address", { kind: "upsert_contact", email: "abc" }, true],
    ["a contact e-mail of two", { kind: "upsert_contact", email: "ab" }, false],
    ["50 attendees", { kind: "schedule_meeting", title: "Sync", startsAt: "a", endsAt: "b", attendees: attendees(50) }, true],
    ["51 attendees", { kind: "schedule_meeting", title: "Sync", startsAt: "a", endsAt: "b", attendees: attendees(51) }, false],
    ["one attendee without @", { kind: "schedule_meeting", title: "Sync", startsAt: "a", endsAt: "b", attendees: ["a@acme.com", "nobody"] }, false],
    ["an attendee with two dots in a row", { kind: "schedule_meeting", title: "Sync", startsAt: "a", endsAt: "b", attendees: ["a..b@acme.com"] }, false],
    ["an empty startsAt", { kind: "schedule_meeting", title: "Sync", startsAt: "", endsAt: "b" }, false],
    ["an invoice without lines", { kind: "create_invoice", customer: {}, lines: [] }, false],
    ["a line without amount", invoice({ quantity: 1 }), false],
    ["quantity 0", invoice({ amount: 5, quantity: 0 }), false],
    ["unitPrice 0", invoice({ amount: 5, unitPrice: 0 }), true],
    ['currency "usd"', invoice({ amount: 5 }, { currency: "usd" }), true],
    ['currency "US"', invoice({ amount: 5 }, { currency: "US" }), false],
    ["10 signers", { kind: "send_for_signature", recipients: recipients(10) }, true],
    ["11 signers", { kind: "send_for_signature", recipients: recipients(11) }, false],
    ["a documentUrl without a scheme", { kind: "send_for_signature", recipients: recipients(1), documentUrl: "acme.com/p.pdf" }, false],
    ["a draft with an empty to", { kind: "draft_email", to: [], subject: "Hi", body: "x" }, false],
    ["a body of 20000 code units", draft("é".repeat(20000)), true],
    ["a body of 20001", draft("x".repeat(20001)), false],
    ["a body of 10000 surrogate pairs (20000 code units)", draft("😀".repeat(10000)), true],
    ["a text where a boolean is due", { kind: "create_task", title: "T", dueIsDateOnly: "true" }, false],
    ["an unknown kind", { kind: "sync_tags", tags: [] }, false],
    ["no kind", { title: "T" }, false],
    ["the empty kind", { kind: "", title: "T" }, false],
    ["null", null, false],
  ])("%s", (_, intent, passes) => {
    expect(intentSchema.safeParse(intent).success).toBe(passes);
  });

  test("extra fields are dropped at every depth", () => {
    const parsed = intentSchema.safeParse({
      kind: "create_invoice",
      x: 1,
      customer: { displayName: "Acme", y: 2 },
      lines: [{ amount: 1, item: { name: "Seat", z: 3 }, w: 4 }],
    });
    expect(parsed).toEqual({
      success: true,
      data: { kind: "create_invoice", customer: { displayName: "Acme" }, lines: [{ amount: 1, item: { name: "Seat" } }] },
    });
    const deal = intentSchema.safeParse({ kind: "update_deal", deal: { kind: "deal", name: "Renewal", v: 1 }, company: { name: "x" } });
    expect(deal).toEqual({ success: true, data: { kind: "update_deal", deal: { kind: "deal", name: "Renewal" } } });
    const signature = intentSchema.safeParse({ kind: "send_for_signature", recipients: [{ email: "a@acme.com", name: "A", v: 1 }] });
    expect(signature).toEqual({ success: true, data: { kind: "send_for_signature", recipients: [{ email: "a@acme.com", name: "A" }] } });
  });
});

describe("actionsProposal", () => {
  const task = { kind: "create_task", title: "Send the deck" };
  const note = { kind: "send_message", channel: "#deals", text: "Done" };
  test.each<[string, Record<string, unknown>, unknown]>([
    [
      "keeps the 1st and 3rd of 3",
      { summary: "Two", intents: [task, { kind: "create_task", title: "" }, note], connected: ["slack", 3] },
      { summary: "Two", intents: [task, note], connected: ["slack"] },
    ],
    ["without intents", { type: "pendro_actions" }, { summary: "", intents: [], connected: [] }],
    ["with values of the wrong kind", { summary: 1, intents: task, connected: "slack" }, { summary: "", intents: [], connected: [] }],
  ])("%s", (_, event, proposal) => {
    expect(actionsProposal(event)).toEqual(proposal);
  });
});
