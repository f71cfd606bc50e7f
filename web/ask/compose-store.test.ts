// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { clearUserStores } from "../core/auth/user-stores";
import { useComposeStore, type ComposeDraft } from "./compose-store";

const draft = () => {
  const { open, to, subject, body, source, meetingId } = useComposeStore.getState();
  return { open, to, subject, body, source, meetingId };
};

beforeEach(() => useComposeStore.getState().clear());

describe("openDraft", () => {
  test.each<[string, ComposeDraft, ReturnType<typeof draft>]>([
    [
      "a list of two addresses is joined with a comma and a space",
      { to: ["ann@acme.com", "bo@acme.com"], subject: "Recap", body: "Hi", source: "Weekly sync", meetingId: "m-1" },
      { open: true, to: "ann@acme.com, bo@acme.com", subject: "Recap", body: "Hi", source: "Weekly sync", meetingId: "m-1" },
    ],
    [
      "a text is stored unchanged",
      { to: "ann@acme.com;bo@acme.com ", subject: "Recap", body: "Hi" },
      { open: true, to: "ann@acme.com;bo@acme.com ", subject: "Recap", body: "Hi", source: undefined, meetingId: undefined },
    ],
    ["an empty list", { to: [], subject: "", body: "" }, { open: true, to: "", subject: "", body: "", source: undefined, meetingId: undefined }],
  ])("%s", (_, input, expected) => {
    useComposeStore.getState().openDraft(input);
    expect(draft()).toEqual(expected);
  });

  test("a second draft replaces every field of the first", () => {
    const { openDraft } = useComposeStore.getState();
    openDraft({ to: ["ann@acme.com"], subject: "First", body: "One", source: "Weekly sync", meetingId: "m-1" });
    openDraft({ to: "bo@acme.com", subject: "Second", body: "Two" });
    expect(draft()).toEqual({ open: true, to: "bo@acme.com", subject: "Second", body: "Two", source: undefined, meetingId: undefined });
  });
});

describe("setOpen", () => {
  test("changes only open; the draft stays until the next one", () => {
    useComposeStore.getState().openDraft({ to: "ann@acme.com", subject: "Recap", body: "Hi", meetingId: "m-1" });
    useComposeStore.getState().setOpen(false);
    expect(draft()).toEqual({ open: false, to: "ann@acme.com", subject: "Recap", body: "Hi", source: undefined, meetingId: "m-1" });
  });
});

test("a change of user empties the store", () => {
  useComposeStore.getState().openDraft({ to: "ann@acme.com", subject: "Recap", body: "Hi", source: "Weekly sync", meetingId: "m-1" });
  clearUserStores();
  expect(draft()).toEqual({ open: false, to: "", subject: "", body: "", source: undefined, meetingId: undefined });
});
