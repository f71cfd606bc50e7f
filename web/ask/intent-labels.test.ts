import { describe, expect, test } from "vitest";
import { Building2, CalendarClock, CalendarPlus, FilePenLine, Mail, MessageSquare, Receipt, SquareCheckBig, UserPlus, Zap } from "lucide-react";
import { describeCrmTarget, describeIntent } from "./intent-labels";

describe("describeIntent", () => {
  test.each<[string, Record<string, unknown>, [unknown, string, string, boolean]]>([
    ["a task", { kind: "create_task", title: "Send the deck" }, [SquareCheckBig, "Create task", "Send the deck", false]],
    ["a hold", { kind: "create_calendar_event", title: "Prep" }, [CalendarClock, "Add calendar hold", "Prep", false]],
    ["a meeting with 1 invitee", { kind: "schedule_meeting", title: "Sync", attendees: ["a@x.io"] }, [CalendarPlus, "Schedule meeting", "Sync · 1 invitee", true]],
    ["a meeting with 2 invitees", { kind: "schedule_meeting", title: "Sync", attendees: ["a@x.io", "b@x.io"] }, [CalendarPlus, "Schedule meeting", "Sync · 2 invitees", true]],
    ["a meeting without attendees", { kind: "schedule_meeting", title: "Sync", attendees: [] }, [CalendarPlus, "Schedule meeting", "Sync", true]],
    ["a channel with #", { kind: "send_message", channel: "#deals" }, [MessageSquare, "Post to Slack", "#deals", true]],
    ["a channel without #", { kind: "send_message", channel: "deals" }, [MessageSquare, "Post to Slack", "#deals", true]],
    ["no channel", { kind: "send_message" }, [MessageSquare, "Post to Slack", "", true]],
    ["signers by name, else e-mail", { kind: "send_for_signature", recipients: [{ name: "Ann" }, { email: "b@x.io" }, {}] }, [FilePenLine, "Send for e-signature", "Ann, b@x.io", true]],
    ["an activity", { kind: "log_activity", title: "Call", target: { kind: "company", email: "", domain: "acme.com" } }, [Building2, "Log CRM activity", "Call · company acme.com", true]],
    ["a contact", { kind: "upsert_contact", email: "cy@acme.com", company: "Acme" }, [UserPlus, "Save CRM contact", "cy@acme.com · Acme", true]],
    ["a company", { kind: "upsert_company", name: "Acme" }, [Building2, "Save CRM company", "Acme", true]],
    ["deal → stage", { kind: "update_deal", deal: { kind: "deal" }, stage: "Won" }, [Building2, "Update deal", "deal → Won", true]],
    ["a deal by external id", { kind: "update_deal", deal: { kind: "deal", externalId: "D-1" } }, [Building2, "Update deal", "D-1", true]],
    ["a new deal", { kind: "create_deal", name: "Renewal" }, [Building2, "Create deal", "Renewal", true]],
    ["an invoice", { kind: "create_invoice", memo: "x" }, [Receipt, "Create invoice", "", true]],
    ["a customer", { kind: "upsert_customer", displayName: "Acme" }, [Receipt, "Save customer", "Acme", true]],
    ["a draft", { kind: "draft_email", subject: "Hi" }, [Mail, "Draft email", "Hi", false]],
    ["an unknown kind", { kind: "sync_tags", title: "x" }, [Zap, "sync_tags", "", true]],
    ["the empty kind", { kind: "" }, [Zap, "", "", true]],
    ["a kind that names an object member", { kind: "toString" }, [Zap, "toString", "", true]],
  ])("%s", (_, intent, [icon, label, detail, external]) => {
    expect(describeIntent(intent as { kind: string })).toEqual({ icon, label, detail, external });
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
