// Billing: the balance and its ledger.
import { caller, now, nothing, uuid, zero } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`account_balances` and `ledger_entries`: the user's own rows, read only (the backend's charges and top-ups write them).",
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
};
