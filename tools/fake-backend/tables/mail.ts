// Mail and calendar: the user's connections and contacts.
import { caller, emptyList, now, nothing, uuid } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`external_calendar_connections_public` is the view of the user's mail and calendar connections, one row per provider, written by the connect flows on the server. Its rule is on a user_id that it never exposes; the fake also keeps the Gmail signature (which the hosted function asks Gmail for) on hidden columns of the row.",
  "`email_contacts` is where suggest_recipients finds its suggestions: addresses the contacts import and sent mail have seen. The front end reads it only through the procedure.",
];

export const tables: Record<string, TableSpec> = {
  external_calendar_connections_public: {
    columns: {
      user_id: caller,
      provider: nothing,
      external_email: nothing,
      scopes: emptyList,
      connected_at: now,
      signature_text: nothing,
      signature_html: nothing,
    },
    primaryKey: ["user_id", "provider"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id", "signature_text", "signature_html"],
  },
  email_contacts: {
    columns: { id: uuid, user_id: caller, email: nothing, display_name: nothing, source: () => "contacts", last_contacted_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
};
