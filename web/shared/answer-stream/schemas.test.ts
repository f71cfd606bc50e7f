// What streamed answers may carry: each item passes cleaned or is dropped whole.
import { describe, expect, test } from "vitest";
import { navigateIntentSchema, searchStateEventSchema, sourcesEventSchema } from "./schemas";

const ID = "0b6f2a0e-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

describe("navigateIntentSchema", () => {
  test.each<[string, unknown, unknown]>([
    ["a meeting by id", { kind: "navigate", target: { kind: "meeting", id: ID } }, { kind: "navigate", target: { kind: "meeting", id: ID } }],
    ["a meeting by ref alone", { kind: "navigate", target: { kind: "meeting", ref: "Acme sync" } }, { kind: "navigate", target: { kind: "meeting", ref: "Acme sync" } }],
    ["an upper-case UUID", { kind: "navigate", target: { kind: "task", id: ID.toUpperCase() } }, { kind: "navigate", target: { kind: "task", id: ID.toUpperCase() } }],
    ["a route that loses its id", { kind: "navigate", target: { kind: "route", name: "tasks", id: ID } }, { kind: "navigate", target: { kind: "route", name: "tasks" } }],
    ["extra fields dropped, a blank ref kept", { kind: "navigate", target: { kind: "person", ref: " ", x: 1 }, reason: "", y: 2 }, { kind: "navigate", target: { kind: "person", ref: " " }, reason: "" }],
    ["a highlight of 200 code units", { kind: "navigate", target: { kind: "route", name: "shared" }, highlight: "h".repeat(200) }, { kind: "navigate", target: { kind: "route", name: "shared" }, highlight: "h".repeat(200) }],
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
    ["a javascript: address (it parses; drawing it is the link helper's job)", { type: "pendro_sources", sources: [{ url: "javascript:alert(1)", title: "x" }] }, true],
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
