// The account the accessibility flows walk: a page's worth of everything, so every page
// of the frame shows rows, cards and dialogs, not only its empty state.
import { seedReadyUser, type FakeBackend } from "../../tools/fake-backend";

export const PASSWORD = "long enough";
const hour = 3_600_000;

/** Ada, with a teammate in a team, a meeting with its transcript, a task, a notification, a share, events, a document, an entity. */
export function seedAccessibilityAccount(backend: FakeBackend) {
  const ada = backend.addUser("ada@example.com", PASSWORD);
  seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });
  const bob = backend.addUser("bob@example.com", PASSWORD);
  seedReadyUser(backend, bob, { full_name: "Bob Builder", email: bob.email });

  const [personal] = backend.insertRows("workspaces", [{ name: "Ada's", owner_id: ada.id, created_at: "2026-01-01T00:00:00.000Z" }]);
  const [crew] = backend.insertRows("workspaces", [{ name: "Crew", owner_id: ada.id, created_at: "2026-01-02T00:00:00.000Z" }]);
  backend.insertRows("workspace_members", [
    { workspace_id: personal!.id, user_id: ada.id, role: "owner" },
    { workspace_id: crew!.id, user_id: ada.id, role: "owner" },
    { workspace_id: crew!.id, user_id: bob.id, role: "member" },
  ]);
  const meetingId = backend.insertRows("meetings", [
    {
      owner_id: ada.id,
      workspace_id: personal!.id,
      title: "Pricing review",
      status: "completed",
      starts_at: new Date(Date.now() - 26 * hour).toISOString(),
      duration_seconds: 1800,
    },
  ])[0]!.id as string;
  backend.insertRows("summaries", [{ meeting_id: meetingId, summary_text: "Pricing agreed.", generated_at: new Date().toISOString() }]);
  backend.insertRows("transcripts", [
    { meeting_id: meetingId, chunk_index: 0, start_ms: 0, text: "Shall we start?", speaker_label: "Speaker 1", source: "mic" },
    { meeting_id: meetingId, chunk_index: 1, start_ms: 65_000, text: "Yes, the price first.", speaker_label: "Speaker 2", source: "system" },
  ]);
  const bobsMeeting = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's sync", status: "completed" }])[0]!.id as string;
  backend.insertRows("meeting_shares", [{ meeting_id: bobsMeeting, owner_id: bob.id, recipient_email: ada.email }]);
  backend.insertRows("action_items", [{ meeting_id: meetingId, title: "Send the deck" }]);
  backend.insertRows("notifications", [{ user_id: ada.id, title: "Summary ready" }]);
  backend.insertRows("calendar_events", [
    { owner_id: ada.id, title: "Past sync", starts_at: new Date(Date.now() - 2 * hour).toISOString(), ends_at: new Date(Date.now() - hour).toISOString() },
    {
      owner_id: ada.id,
      title: "Board call",
      notes: "https://meet.google.com/abc-defg-hij",
      starts_at: new Date(Date.now() + hour).toISOString(),
      ends_at: new Date(Date.now() + 2 * hour).toISOString(),
    },
  ]);
  const documentId = backend.insertRows("documents", [
    { owner_id: ada.id, workspace_id: personal!.id, name: "Services NDA", usage: "fill", state: "analyzed", fields: [{ label: "Client", value: "Globex" }] },
  ])[0]!.id as string;
  backend.insertRows("brain_entities", [{ id: "e-globex", user_id: ada.id, kind: "company", canonical_name: "Globex", mention_count: 3, aliases: [] }]);
  backend.insertRows("brain_insights", [{ user_id: ada.id, subject: "personal", kind: "follow_up", title: "Send the recap" }]);
  return { ada, meetingId, documentId };
}

/** The calendar shows one of the two events whatever the hour: they are an hour either side of now, and a week ends only once. */
export const CALENDAR_READY = /^(Past sync|Board call)$/;
