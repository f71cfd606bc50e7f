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

/** Navigate intents lead nowhere yet: where an answer points is not settled by this system. */
export function handleNavigateIntent(intent: NavigateIntent): void {
  void intent;
}
