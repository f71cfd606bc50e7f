// The one definition of what streamed AI answers may carry besides their text.
// Everything is checked on receipt; an item that fails is dropped, never
// repaired. zod objects drop keys they don't list, and `.optional()` refuses
// null, which is the rule we want for every record here.
import { z } from "zod";

export const NAVIGATE_EVENT = "pendro_navigate";
export const ACTIONS_EVENT = "pendro_actions";
export const SOURCES_EVENT = "pendro_sources";
export const SEARCH_STATE_EVENT = "pendro_search_state";

export const NAVIGATE_ROUTE_NAMES = [
  "dashboard",
  "meetings",
  "calendar",
  "tasks",
  "documents",
  "people",
  "accounts",
  "insights",
  "knowledge",
  "context",
  "shared",
  "settings",
] as const;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** Text lengths are UTF-16 code units, which is what `.length` counts. */
const text = (min: number, max?: number) => (max === undefined ? z.string().min(min) : z.string().min(min).max(max));

/** An absolute address the WHATWG parser accepts; any scheme. Links drawn from it still go through `httpUrl`. */
export const urlText = z.string().refine((value) => {
  try {
    new URL(value);
    return true;
  } catch {
    return false;
  }
}, "Invalid URL");

const recordTarget = (kind: "meeting" | "document" | "task" | "account") =>
  z.object({ kind: z.literal(kind), id: z.string().regex(UUID).optional(), ref: text(1, 300).optional() });

const navigateTargetSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("route"), name: z.enum(NAVIGATE_ROUTE_NAMES) }),
  recordTarget("meeting"),
  recordTarget("document"),
  recordTarget("task"),
  recordTarget("account"),
  z.object({ kind: z.literal("person"), ref: text(1, 300) }),
]);

export const navigateIntentSchema = z
  .object({
    kind: z.literal("navigate"),
    target: navigateTargetSchema,
    highlight: z.string().max(200).optional(),
    reason: z.string().max(200).optional(),
  })
  .superRefine((intent, context) => {
    const target = intent.target;
    if (target.kind === "route" || target.kind === "person") return;
    if ((target.id === undefined) === (target.ref === undefined))
      context.addIssue({ code: z.ZodIssueCode.custom, path: ["target"], message: "Provide exactly one of target.id or target.ref." });
  });

export type NavigateIntent = z.infer<typeof navigateIntentSchema>;
export type NavigateTarget = NavigateIntent["target"];

export const sourceLinkSchema = z.object({ url: urlText, title: text(1, 300) });
export type SourceLink = z.infer<typeof sourceLinkSchema>;

export const sourcesEventSchema = z.object({ type: z.literal(SOURCES_EVENT), sources: z.array(sourceLinkSchema).max(20) });
export const searchStateEventSchema = z.object({ type: z.literal(SEARCH_STATE_EVENT), active: z.boolean() });

// ---- action intents ----

// Local part: letters, digits and _ ' + - . ; no leading dot, no ".." anywhere,
// and it ends in a letter, digit, _, + or -. Domain: labels with dots, then a
// final label of at least two letters.
const EMAIL = /^(?!\.)(?!.*\.\.)[a-z0-9_'+.-]*[a-z0-9_+-]@(?:[a-z0-9][a-z0-9-]*\.)+[a-z]{2,}$/i;
const email = z.string().max(254).regex(EMAIL);
const stringMap = z.record(z.string());
const nonNegative = z.number().min(0);

const crmTarget = z.object({
  kind: z.enum(["contact", "company", "deal"]),
  externalId: z.string().optional(),
  email: z.string().optional(),
  name: z.string().optional(),
  domain: z.string().optional(),
});

const intentKinds = [
  z.object({ kind: z.literal("log_activity"), target: crmTarget, title: text(1, 300), body: text(1, 5000), occurredAt: z.string().optional() }),
  z.object({
    kind: z.literal("upsert_contact"),
    email: text(3),
    firstName: z.string().optional(),
    lastName: z.string().optional(),
    company: z.string().optional(),
    fields: stringMap.optional(),
    externalId: z.string().optional(),
  }),
  z.object({
    kind: z.literal("update_deal"),
    deal: crmTarget,
    stage: z.string().optional(),
    amount: nonNegative.optional(),
    note: text(0, 5000).optional(),
    closeDate: z.string().optional(),
  }),
  z.object({
    kind: z.literal("upsert_company"),
    name: text(1),
    domain: z.string().optional(),
    industry: z.string().optional(),
    fields: stringMap.optional(),
    externalId: z.string().optional(),
  }),
  z.object({
    kind: z.literal("create_deal"),
    name: text(1),
    amount: nonNegative.optional(),
    stage: z.string().optional(),
    closeDate: z.string().optional(),
    company: z.object({ name: z.string().optional(), domain: z.string().optional() }).optional(),
    externalId: z.string().optional(),
  }),
  z.object({
    kind: z.literal("create_task"),
    title: text(1, 500),
    notes: text(0, 5000).optional(),
    dueAt: z.string().optional(),
    dueIsDateOnly: z.boolean().optional(),
    priority: z.enum(["high", "medium", "low"]).optional(),
  }),
  z.object({ kind: z.literal("create_calendar_event"), title: text(1, 500), notes: text(0, 5000).optional(), startsAt: text(1), endsAt: text(1) }),
  z.object({
    kind: z.literal("schedule_meeting"),
    title: text(1, 300),
    startsAt: text(1),
    endsAt: text(1),
    attendees: z.array(email).max(50).optional(),
    description: text(0, 8000).optional(),
    sendInvites: z.boolean().optional(),
  }),
  z.object({ kind: z.literal("send_message"), channel: text(1, 200), text: text(1, 4000) }),
  z.object({
    kind: z.literal("send_for_signature"),
    recipients: z
      .array(z.object({ email, name: text(1, 200), roleName: text(0, 100).optional() }))
      .min(1)
      .max(10),
    documentUrl: urlText.optional(),
    documentName: text(1, 255).optional(),
    templateId: text(1, 128).optional(),
    anchorString: text(1, 64).optional(),
    subject: text(1, 300).optional(),
    message: text(0, 2000).optional(),
  }),
  z.object({
    kind: z.literal("create_invoice"),
    customer: z.object({ externalId: z.string().optional(), displayName: z.string().optional(), email: z.string().optional() }),
    lines: z
      .array(
        z.object({
          item: z.object({ name: z.string().optional(), externalId: z.string().optional() }).optional(),
          description: text(0, 2000).optional(),
          quantity: z.number().gt(0).optional(),
          unitPrice: nonNegative.optional(),
          amount: nonNegative,
          taxCode: z.string().optional(),
        }),
      )
      .min(1)
      .max(100),
    currency: z.string().length(3).optional(),
    dueDate: z.string().optional(),
    txnDate: z.string().optional(),
    docNumber: text(0, 21).optional(),
    memo: text(0, 2000).optional(),
    sendEmail: z.boolean().optional(),
  }),
  z.object({
    kind: z.literal("upsert_customer"),
    displayName: text(1, 500),
    email: z.string().optional(),
    companyName: z.string().optional(),
    phone: z.string().optional(),
    billingAddress: z
      .object({
        line1: z.string().optional(),
        city: z.string().optional(),
        region: z.string().optional(),
        postalCode: z.string().optional(),
        country: z.string().optional(),
      })
      .optional(),
    notes: text(0, 2000).optional(),
  }),
  z.object({
    kind: z.literal("draft_email"),
    to: z.array(email).min(1).max(50),
    cc: z.array(email).max(50).optional(),
    subject: text(1, 300),
    body: text(1, 20000),
  }),
] as const;

export const intentSchema = z.discriminatedUnion("kind", [...intentKinds]);

export type ActionIntent = z.infer<typeof intentSchema>;
export type ActionIntentKind = ActionIntent["kind"];
/** The checked intent of one kind, with that kind's fields. */
export type IntentOf<K extends ActionIntentKind> = Extract<ActionIntent, { kind: K }>;

/** The content of a "pendro_actions" event after its lenient reading. */
export interface ActionsProposal {
  summary: string;
  intents: ActionIntent[];
  connected: string[];
}

/** Reads a "pendro_actions" event: each intent checked by itself, failures dropped, order kept. */
export function actionsProposal(event: Record<string, unknown>): ActionsProposal {
  const intents: ActionIntent[] = [];
  for (const candidate of Array.isArray(event.intents) ? event.intents : []) {
    const checked = intentSchema.safeParse(candidate);
    if (checked.success) intents.push(checked.data);
  }
  return {
    summary: typeof event.summary === "string" ? event.summary : "",
    intents,
    connected: Array.isArray(event.connected) ? event.connected.filter((c): c is string => typeof c === "string") : [],
  };
}

/** Navigate intents lead nowhere yet: where an answer points is not settled by this system. */
export function handleNavigateIntent(intent: NavigateIntent): void {
  void intent;
}
