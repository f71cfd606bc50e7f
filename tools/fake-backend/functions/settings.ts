// Settings: the plan switch, the account's export and deletion, and the
// search index catch-up.
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction } from "../types";
import { failure } from "./common";

export const assumptions = [
  '`set-tier` takes {tier}, one of the five plan tiers ("free", "student", "pro", "business", "enterprise"; anything else, "beta" included, is 400), sets the caller\'s `profiles.subscription_tier` and answers {tier, previousTier}. The fake switches to any tier on one click, for the tests; the hosted function moves a user only to a tier their billing covers (an active subscription of that tier or above) or down, and otherwise answers a non-2xx {error: {message}}, the refusal the plan page shows.',
  "`export-account` answers the caller's own rows of every table that has an owner column, by table, and nothing of anyone else's.",
  "`delete-account` takes {confirm_email} and is refused (400) unless it is the caller's own address (any case, blanks around ignored); it then removes the caller's rows, the account and every session of it, and answers {deleted: true}.",
  "`backfill-meeting-embeddings` is a stub: it answers {meetings_processed, embeddings_inserted, tokens_used, vendor_cost_usd, has_more} from a queue the test fills (`scriptBackfill`); an empty queue answers nothing left to do.",
];

const PLAN_TIERS = ["free", "student", "pro", "business", "enterprise"];

export interface BackfillAnswer {
  meetings_processed: number;
  embeddings_inserted: number;
  tokens_used?: number;
  vendor_cost_usd?: number;
  has_more: boolean;
}

type BackfillStep = BackfillAnswer | { fail: string };

const backfillQueues = new WeakMap<BackendApi, { steps: BackfillStep[]; repeatLast: boolean }>();

/** What the next calls of `backfill-meeting-embeddings` answer; with repeatLast the last step answers forever. */
export function scriptBackfill(backend: BackendApi, steps: BackfillStep[], options: { repeatLast?: boolean } = {}): void {
  backfillQueues.set(backend, { steps: steps.slice(), repeatLast: options.repeatLast ?? false });
}

const NOTHING_LEFT: BackfillAnswer = { meetings_processed: 0, embeddings_inserted: 0, tokens_used: 0, vendor_cost_usd: 0, has_more: false };

export const functions: Record<string, BackendFunction> = {
  "set-tier"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const tier = isRecord(ctx.body) ? ctx.body.tier : undefined;
    if (typeof tier !== "string" || !PLAN_TIERS.includes(tier)) return failure(400, "invalid_tier", "Unknown plan tier");
    const id = ctx.user.id;
    const profile = ctx.rows("profiles").find((r) => r.id === id);
    if (!profile) return failure(404, "not_found", "No profile");
    const previousTier = profile.subscription_tier;
    ctx.backend.updateRows("profiles", (r) => r.id === id, { subscription_tier: tier });
    return json(200, { tier, previousTier });
  },

  "export-account"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    return json(200, { exported_at: new Date(ctx.now()).toISOString(), user_id: ctx.user.id, tables: ctx.backend.ownRows(ctx.user.id) });
  },

  "delete-account"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const given = isRecord(ctx.body) && typeof ctx.body.confirm_email === "string" ? ctx.body.confirm_email.trim().toLowerCase() : "";
    if (given === "" || given !== ctx.user.email.trim().toLowerCase())
      return failure(400, "confirm_email_mismatch", "The confirmation address isn't this account's");
    ctx.backend.removeUser(ctx.user.id);
    return json(200, { deleted: true });
  },

  "backfill-meeting-embeddings"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const queue = backfillQueues.get(ctx.backend);
    const step = !queue || queue.steps.length === 0 ? NOTHING_LEFT : queue.repeatLast && queue.steps.length === 1 ? queue.steps[0]! : queue.steps.shift()!;
    if ("fail" in step) return failure(500, "backfill_failed", step.fail);
    return json(200, { tokens_used: 0, vendor_cost_usd: 0, ...step });
  },
};
