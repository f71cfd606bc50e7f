// The plain wording of a proposed intent: its label, a one-line detail, its
// icon, and whether it writes into a connected service.
import {
  Building2,
  CalendarClock,
  CalendarPlus,
  FilePenLine,
  Mail,
  MessageSquare,
  Receipt,
  SquareCheckBig,
  UserPlus,
  Zap,
  type LucideIcon,
} from "lucide-react";

/** The kinds carried out in the system's own tasks and calendar. */
export const INTERNAL_INTENT_KINDS: ReadonlySet<string> = new Set(["create_task", "create_calendar_event"]);

export interface IntentDescription {
  icon: LucideIcon;
  label: string;
  detail: string;
  external: boolean;
}

type Fields = Record<string, unknown>;

const readStringField = (from: unknown, key: string): string => {
  const value = typeof from === "object" && from !== null ? (from as Fields)[key] : undefined;
  return typeof value === "string" ? value : "";
};

const joined = (...parts: string[]) => parts.filter((p) => p !== "").join(" · ");

/** The intent's `target` as "kind name" (else its e-mail or domain); "" when there is none. */
export function describeCrmTarget(intent: unknown): string {
  const target = typeof intent === "object" && intent !== null ? (intent as Fields).target : undefined;
  if (typeof target !== "object" || target === null) return "";
  const which = readStringField(target, "name") || readStringField(target, "email") || readStringField(target, "domain");
  return [readStringField(target, "kind"), which].filter((p) => p !== "").join(" ").trim();
}

const ROWS: Record<string, { label: string; icon: LucideIcon; detail: (i: Fields) => string }> = {
  create_task: { label: "Create task", icon: SquareCheckBig, detail: (i) => readStringField(i, "title") },
  create_calendar_event: { label: "Add calendar hold", icon: CalendarClock, detail: (i) => readStringField(i, "title") },
  schedule_meeting: {
    label: "Schedule meeting",
    icon: CalendarPlus,
    detail: (i) => {
      const n = Array.isArray(i.attendees) ? i.attendees.length : 0;
      return joined(readStringField(i, "title"), n > 0 ? `${n} invitee${n === 1 ? "" : "s"}` : "");
    },
  },
  send_message: {
    label: "Post to Slack",
    icon: MessageSquare,
    detail: (i) => {
      const channel = readStringField(i, "channel").replace(/^#/, "");
      return channel === "" ? "" : `#${channel}`;
    },
  },
  send_for_signature: {
    label: "Send for e-signature",
    icon: FilePenLine,
    detail: (i) =>
      (Array.isArray(i.recipients) ? i.recipients : [])
        .map((r) => readStringField(r, "name") || readStringField(r, "email"))
        .filter((n) => n !== "")
        .join(", "),
  },
  log_activity: { label: "Log CRM activity", icon: Building2, detail: (i) => joined(readStringField(i, "title"), describeCrmTarget(i)) },
  upsert_contact: { label: "Save CRM contact", icon: UserPlus, detail: (i) => joined(readStringField(i, "email"), readStringField(i, "company")) },
  upsert_company: { label: "Save CRM company", icon: Building2, detail: (i) => joined(readStringField(i, "name"), readStringField(i, "domain")) },
  update_deal: {
    label: "Update deal",
    icon: Building2,
    detail: (i) => {
      const deal = readStringField(i.deal, "name") || readStringField(i.deal, "externalId") || "deal";
      const stage = readStringField(i, "stage");
      return stage === "" ? deal : `${deal} → ${stage}`;
    },
  },
  create_deal: { label: "Create deal", icon: Building2, detail: (i) => readStringField(i, "name") },
  create_invoice: { label: "Create invoice", icon: Receipt, detail: () => "" },
  upsert_customer: { label: "Save customer", icon: Receipt, detail: (i) => readStringField(i, "displayName") },
  draft_email: { label: "Draft email", icon: Mail, detail: (i) => readStringField(i, "subject") },
};

/** Pure: reads only the fields its kind's row names. */
export function describeIntent(intent: { kind: unknown }): IntentDescription {
  const kind = typeof intent.kind === "string" ? intent.kind : "";
  const external = !INTERNAL_INTENT_KINDS.has(kind) && kind !== "draft_email";
  const row = Object.hasOwn(ROWS, kind) ? ROWS[kind] : undefined;
  if (!row) return { icon: Zap, label: kind, detail: "", external };
  return { icon: row.icon, label: row.label, detail: row.detail(intent as Fields), external };
}
