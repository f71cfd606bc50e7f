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
import type { ActionIntent, ActionIntentKind, IntentOf } from "../shared/answer-stream/schemas";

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
  return [readStringField(target, "kind"), which]
    .filter((p) => p !== "")
    .join(" ")
    .trim();
}

/** One leading "#" whatever the channel was written with; "" for none. */
const channelText = (channel: string) => {
  const name = channel.replace(/^#/, "");
  return name === "" ? "" : `#${name}`;
};

type Row<K extends ActionIntentKind> = { label: string; icon: LucideIcon; detail: (i: IntentOf<K>) => string };

const ROWS: { [K in ActionIntentKind]: Row<K> } = {
  create_task: { label: "Create task", icon: SquareCheckBig, detail: (i) => i.title },
  create_calendar_event: { label: "Add calendar hold", icon: CalendarClock, detail: (i) => i.title },
  schedule_meeting: {
    label: "Schedule meeting",
    icon: CalendarPlus,
    detail: (i) => {
      const n = i.attendees?.length ?? 0;
      return joined(i.title, n > 0 ? `${n} invitee${n === 1 ? "" : "s"}` : "");
    },
  },
  send_message: {
    label: "Post to Slack",
    icon: MessageSquare,
    detail: (i) => channelText(i.channel),
  },
  send_for_signature: {
    label: "Send for e-signature",
    icon: FilePenLine,
    detail: (i) =>
      i.recipients
        .map((r) => r.name || r.email)
        .filter((n) => n !== "")
        .join(", "),
  },
  log_activity: { label: "Log CRM activity", icon: Building2, detail: (i) => joined(i.title, describeCrmTarget(i)) },
  upsert_contact: { label: "Save CRM contact", icon: UserPlus, detail: (i) => joined(i.email, i.company ?? "") },
  upsert_company: { label: "Save CRM company", icon: Building2, detail: (i) => joined(i.name, i.domain ?? "") },
  update_deal: {
    label: "Update deal",
    icon: Building2,
    detail: (i) => {
      const deal = i.deal.name || i.deal.externalId || "deal";
      return i.stage ? `${deal} → ${i.stage}` : deal;
    },
  },
  create_deal: { label: "Create deal", icon: Building2, detail: (i) => i.name },
  create_invoice: { label: "Create invoice", icon: Receipt, detail: () => "" },
  upsert_customer: { label: "Save customer", icon: Receipt, detail: (i) => i.displayName },
  draft_email: { label: "Draft email", icon: Mail, detail: (i) => i.subject },
};

const isKind = (kind: string): kind is ActionIntentKind => Object.hasOwn(ROWS, kind);

/** A kind alone, as a result names it: its label, icon and whether it is external; an unknown kind is its own label. */
export function describeIntentKind(kind: string): Omit<IntentDescription, "detail"> {
  const external = !INTERNAL_INTENT_KINDS.has(kind) && kind !== "draft_email";
  if (!isKind(kind)) return { icon: Zap, label: kind, external };
  return { icon: ROWS[kind].icon, label: ROWS[kind].label, external };
}

/** Pure: reads only the fields its kind's row names. */
export function describeIntent(intent: ActionIntent): IntentDescription {
  // The row is the intent's own kind's: the union of rows can't say so by itself.
  const detail = ROWS[intent.kind].detail as (i: ActionIntent) => string;
  return { ...describeIntentKind(intent.kind), detail: detail(intent) };
}

/** A line of a list in the review; `aside` (a person's name) stands beside the address, never in its place. */
export interface ContentItem {
  text: string;
  aside: string;
}

/** One part of what an external intent sends out, as the review shows it. */
export type ContentEntry = { label: string } & ({ text: string } | { items: ContentItem[] } | { link: string });

const numberField = (from: unknown, key: string): number | null => {
  const value = typeof from === "object" && from !== null ? (from as Fields)[key] : undefined;
  return typeof value === "number" && Number.isFinite(value) ? value : null;
};

/** Two decimals with grouping, then the currency code when there is one. */
export function formatAmount(value: number, currency = ""): string {
  const figure = value.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return currency === "" ? figure : `${figure} ${currency}`;
}

/** Every identifying part of a CRM record: its kind, name, address, domain and id. */
function crmRecord(target: unknown): string {
  const id = readStringField(target, "externalId");
  return joined(
    readStringField(target, "kind"),
    readStringField(target, "name"),
    readStringField(target, "email"),
    readStringField(target, "domain"),
    id && `id ${id}`,
  );
}

const yesNo = (value: unknown) => (value === true ? "Yes" : value === false ? "No" : "");

const fieldItems = (fields: unknown): ContentItem[] =>
  typeof fields === "object" && fields !== null && !Array.isArray(fields)
    ? Object.entries(fields as Fields)
        .filter((entry): entry is [string, string] => typeof entry[1] === "string")
        .map(([key, value]) => ({ text: `${key}: ${value}`, aside: "" }))
    : [];

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function invoiceLine(line: unknown, currency: string): ContentItem {
  const quantity = numberField(line, "quantity");
  const unitPrice = numberField(line, "unitPrice");
  const amount = numberField(line, "amount");
  const tax = readStringField(line, "taxCode");
  const item = typeof line === "object" && line !== null ? (line as Fields).item : undefined;
  return {
    text: joined(
      readStringField(item, "name") || readStringField(item, "externalId"),
      readStringField(line, "description"),
      quantity !== null && unitPrice !== null ? `${quantity} × ${formatAmount(unitPrice)}` : quantity !== null ? `× ${quantity}` : "",
      amount !== null ? formatAmount(amount, currency) : "",
      tax && `tax ${tax}`,
    ),
    aside: "",
  };
}

type Entry = [label: string, value: string | ContentItem[] | { link: string }];

const CONTENT: Record<string, (i: Fields) => Entry[]> = {
  schedule_meeting: (i) => [
    ["Title", readStringField(i, "title")],
    ["When", [readStringField(i, "startsAt"), readStringField(i, "endsAt")].filter((p) => p !== "").join(" – ")],
    [
      "Invitees",
      listOf(i.attendees)
        .filter((a): a is string => typeof a === "string")
        .map((text) => ({ text, aside: "" })),
    ],
    ["Send invitations", yesNo(i.sendInvites)],
    ["Description", readStringField(i, "description")],
  ],
  send_message: (i) => [
    ["Channel", channelText(readStringField(i, "channel"))],
    ["Message", readStringField(i, "text")],
  ],
  send_for_signature: (i) => [
    [
      "Signers",
      listOf(i.recipients).map((r) => ({ text: readStringField(r, "email"), aside: joined(readStringField(r, "name"), readStringField(r, "roleName")) })),
    ],
    ["Document", readStringField(i, "documentName")],
    ["Document link", readStringField(i, "documentUrl") && { link: readStringField(i, "documentUrl") }],
    ["Template", readStringField(i, "templateId")],
    ["Subject", readStringField(i, "subject")],
    ["Message", readStringField(i, "message")],
  ],
  create_invoice: (i) => {
    const currency = readStringField(i, "currency");
    const lines = listOf(i.lines);
    const total = lines.reduce<number>((sum, line) => sum + (numberField(line, "amount") ?? 0), 0);
    const id = readStringField(i.customer, "externalId");
    return [
      [
        "Customer",
        [
          {
            text: readStringField(i.customer, "email") || readStringField(i.customer, "displayName") || (id && `id ${id}`),
            aside: readStringField(i.customer, "email") ? readStringField(i.customer, "displayName") : "",
          },
        ],
      ],
      ["Lines", lines.map((line) => invoiceLine(line, currency))],
      ["Total", lines.length > 0 ? formatAmount(total, currency) : ""],
      ["Emailed to the customer", yesNo(i.sendEmail)],
      ["Number", readStringField(i, "docNumber")],
      ["Date", readStringField(i, "txnDate")],
      ["Due", readStringField(i, "dueDate")],
      ["Memo", readStringField(i, "memo")],
    ];
  },
  upsert_customer: (i) => [
    ["Name", readStringField(i, "displayName")],
    ["Email", readStringField(i, "email")],
    ["Company", readStringField(i, "companyName")],
    ["Phone", readStringField(i, "phone")],
    [
      "Billing address",
      ["line1", "city", "region", "postalCode", "country"]
        .map((key) => readStringField(i.billingAddress, key))
        .filter((p) => p !== "")
        .join(", "),
    ],
    ["Notes", readStringField(i, "notes")],
  ],
  log_activity: (i) => [
    ["Record", crmRecord(i.target)],
    ["Title", readStringField(i, "title")],
    ["When", readStringField(i, "occurredAt")],
    ["Note", readStringField(i, "body")],
  ],
  upsert_contact: (i) => [
    ["Email", readStringField(i, "email")],
    ["Name", [readStringField(i, "firstName"), readStringField(i, "lastName")].filter((p) => p !== "").join(" ")],
    ["Company", readStringField(i, "company")],
    ["Fields", fieldItems(i.fields)],
    ["CRM id", readStringField(i, "externalId")],
  ],
  upsert_company: (i) => [
    ["Name", readStringField(i, "name")],
    ["Domain", readStringField(i, "domain")],
    ["Industry", readStringField(i, "industry")],
    ["Fields", fieldItems(i.fields)],
    ["CRM id", readStringField(i, "externalId")],
  ],
  update_deal: (i) => {
    const amount = numberField(i, "amount");
    return [
      ["Deal", crmRecord(i.deal)],
      ["Stage", readStringField(i, "stage")],
      ["Amount", amount !== null ? formatAmount(amount) : ""],
      ["Close date", readStringField(i, "closeDate")],
      ["Note", readStringField(i, "note")],
    ];
  },
  create_deal: (i) => {
    const amount = numberField(i, "amount");
    return [
      ["Name", readStringField(i, "name")],
      ["Amount", amount !== null ? formatAmount(amount) : ""],
      ["Stage", readStringField(i, "stage")],
      ["Close date", readStringField(i, "closeDate")],
      ["Company", joined(readStringField(i.company, "name"), readStringField(i.company, "domain"))],
      ["CRM id", readStringField(i, "externalId")],
    ];
  },
};

/**
 * Everything an external intent sends out, for the review before Run: every
 * recipient's address (a name only beside it), the text, the document, the
 * amounts. Empty parts are left out; kinds that stay in the system give none.
 */
export function describeIntentContent(intent: { kind: unknown }): ContentEntry[] {
  const kind = typeof intent.kind === "string" ? intent.kind : "";
  const content = Object.hasOwn(CONTENT, kind) ? CONTENT[kind]! : undefined;
  if (!content) return [];
  return content(intent as Fields).flatMap(([label, value]): ContentEntry[] => {
    if (typeof value === "string") return value === "" ? [] : [{ label, text: value }];
    if (Array.isArray(value)) {
      const items = value.filter((item) => item.text !== "" || item.aside !== "");
      return items.length === 0 ? [] : [{ label, items }];
    }
    return [{ label, link: value.link }];
  });
}
