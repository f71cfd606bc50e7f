// Feedback and crash reports.
import { caller, now, nothing, uuid } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`feedback_messages`: the user's own thread, written only by the submit-feedback function (the user's messages) and by staff (replies).",
];

export const tables: Record<string, TableSpec> = {
  feedback_messages: {
    columns: { id: uuid, user_id: caller, author: () => "user", body: () => "", page_path: nothing, page_label: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
};
