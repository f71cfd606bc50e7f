// Billing: the balance and its ledger, the subscription and the month's usage.
import { caller, now, nothing, uuid, zero } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`account_balances` and `ledger_entries`: the user's own rows, read only (the backend's charges and top-ups write them).",
  '`subscriptions`: the user\'s own rows, read only; billing writes them. At most one is "active".',
  "`usage_counters`: the user's own rows, read only, one per user and period; the period is keyed by the `period_start` the client sends (local midnight of the month's first day, in UTC), taken as the hosted backend's keying.",
];

export const tables: Record<string, TableSpec> = {
  account_balances: {
    columns: { user_id: caller, balance_cents: zero, lifetime_charges_cents: zero, lifetime_topups_cents: zero },
    primaryKey: ["user_id"],
    owner: "user_id",
    readOnly: true,
  },
  ledger_entries: {
    columns: { id: uuid, user_id: caller, created_at: now, amount_cents: zero, kind: () => "charge", feature: nothing },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
  subscriptions: {
    columns: {
      id: uuid,
      user_id: caller,
      tier: () => "free",
      status: () => "active",
      billing_interval: nothing,
      price_cents: nothing,
      current_period_end: nothing,
      cancel_at: nothing,
      comped_until_at: nothing,
    },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
  usage_counters: {
    columns: { id: uuid, user_id: caller, period_start: nothing, transcription_minutes: zero },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
    unique: [["user_id", "period_start"]],
  },
};
