// @vitest-environment node
import { describe, expect, test } from "vitest";
import { Building2, CalendarClock, CalendarPlus, FilePenLine, Mail, MessageSquare, Receipt, SquareCheckBig, UserPlus, Zap } from "lucide-react";
import { intentSchema } from "../shared/answer-stream/schemas";
import { describeCrmTarget, describeIntent, describeIntentKind } from "./intent-labels";

const WHEN = { startsAt: "2026-12-01T10:00:00Z", endsAt: "2026-12-01T11:00:00Z" };

describe("describeIntent", () => {
  // Each intent as the schema hands it on: the wording reads the checked intent.
  test.each<[string, Record<string, unknown>, [unknown, string, string, boolean]]>([
    ["a task", { kind: "create_task", title: "Send the deck" }, [SquareCheckBig, "Create task", "Send the deck", false]],
    ["a hold", { kind: "create_calendar_event", title: "Prep", ...WHEN }, [CalendarClock, "Add calendar hold", "Prep", false]],
    [
      "a meeting with 1 invitee",
      { kind: "schedule_meeting", title: "Sync", ...WHEN, attendees: ["a@x.io"] },
      [CalendarPlus, "Schedule meeting", "Sync · 1 invitee", true],
    ],
    [
      "a meeting with 2 invitees",
      { kind: "schedule_meeting", title: "Sync", ...WHEN, attendees: ["a@x.io", "b@x.io"] },
      [CalendarPlus, "Schedule meeting", "Sync · 2 invitees", true],
    ],
    ["a meeting without attendees", { kind: "schedule_meeting", title: "Sync", ...WHEN, attendees: [] }, [CalendarPlus, "Schedule meeting", "Sync", true]],
    ["a channel with #", { kind: "send_message", channel: "#deals", text: "Hi" }, [MessageSquare, "Post to Slack", "#deals", true]],
    ["a channel without #", { kind: "send_message", channel: "deals", text: "Hi" }, [MessageSquare, "Post to Slack", "#deals", true]],
    ["a channel of a # alone", { kind: "send_message", channel: "#", text: "Hi" }, [MessageSquare, "Post to Slack", "", true]],
    [
      "signers by name",
      {
        kind: "send_for_signature",
        recipients: [
          { name: "Ann", email: "a@x.io" },
          { name: "Bo", email: "b@x.io" },
        ],
      },
      [FilePenLine, "Send for e-signature", "Ann, Bo", true],
    ],
    [
      "an activity",
      { kind: "log_activity", title: "Call", body: "Went well", target: { kind: "company", email: "", domain: "acme.com" } },
      [Building2, "Log CRM activity", "Call · company acme.com", true],
    ],
    ["a contact", { kind: "upsert_contact", email: "cy@acme.com", company: "Acme" }, [UserPlus, "Save CRM contact", "cy@acme.com · Acme", true]],
    ["a company", { kind: "upsert_company", name: "Acme" }, [Building2, "Save CRM company", "Acme", true]],
    ["deal → stage", { kind: "update_deal", deal: { kind: "deal" }, stage: "Won" }, [Building2, "Update deal", "deal → Won", true]],
    ["a deal by external id", { kind: "update_deal", deal: { kind: "deal", externalId: "D-1" } }, [Building2, "Update deal", "D-1", true]],
    ["a new deal", { kind: "create_deal", name: "Renewal" }, [Building2, "Create deal", "Renewal", true]],
    ["an invoice", { kind: "create_invoice", customer: {}, lines: [{ amount: 1 }], memo: "x" }, [Receipt, "Create invoice", "", true]],
    ["a customer", { kind: "upsert_customer", displayName: "Acme" }, [Receipt, "Save customer", "Acme", true]],
    ["a draft", { kind: "draft_email", to: ["cy@acme.com"], subject: "Hi", body: "Thanks" }, [Mail, "Draft email", "Hi", false]],
  ])("%s", (_, intent, [icon, label, detail, external]) => {
    expect(describeIntent(intentSchema.parse(intent))).toEqual({ icon, label, detail, external });
  });

  test.each<[string, [unknown, string, boolean]]>([
    ["create_task", [SquareCheckBig, "Create task", false]],
    ["send_message", [MessageSquare, "Post to Slack", true]],
    ["sync_tags", [Zap, "sync_tags", true]],
    ["", [Zap, "", true]],
    ["toString", [Zap, "toString", true]],
  ])("the kind %j alone", (kind, [icon, label, external]) => {
    expect(describeIntentKind(kind)).toEqual({ icon, label, external });
  });

  test.each<[unknown, string]>([
    [{ target: { kind: "contact", name: "Cy", email: "cy@acme.com" } }, "contact Cy"],
    [{ target: { kind: "deal" } }, "deal"],
    [{ target: "Cy" }, ""],
    [{}, ""],
  ])("describeCrmTarget %#", (intent, text) => {
    expect(describeCrmTarget(intent)).toBe(text);
  });
});
