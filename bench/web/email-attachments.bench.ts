// @vitest-environment node
// The compose dialog's attachment work: listing 5,000 documents with 5,000
// fills against the fake backend, and encoding a 25 MB local file.
//   cd web && npx vitest bench --run --dir ../bench
import { bench, describe } from "vitest";
import { installFakeBackend } from "../../web/testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../web/core/backend/client");
const { listEmailAttachments, readAttachmentRows, MAX_ATTACHMENT_BYTES } = await import("../../web/shared/mail/attachments");
const { bytesToBase64 } = await import("../../web/core/lib/base64");

const user = backend.addUser("bench@example.com", "long enough");
await supabase.auth.signInWithPassword({ email: user.email, password: "long enough" });

const COUNT = 5_000;
const at = (i: number) => new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
backend.insertRows(
  "documents",
  Array.from({ length: COUNT }, (_, i) => ({
    id: `d-${i}`,
    owner_id: user.id,
    name: `Contract ${i}`,
    meeting_id: `m-${i % 50}`,
    storage_path: `${user.id}/d-${i}.pdf`,
    created_at: at(i),
  })),
);
backend.insertRows(
  "document_fills",
  Array.from({ length: COUNT }, (_, i) => ({
    id: `f-${i}`,
    owner_id: user.id,
    template_document_id: `d-${(i * 7) % COUNT}`,
    counterparty_name: i % 3 ? `Customer ${i}` : null,
    meeting_id: `m-${i % 50}`,
    state: "filled",
    filled_storage_path: `${user.id}/fills/f-${i}.pdf`,
    created_at: at(COUNT + i),
  })),
);

describe("listing 5,000 documents and 5,000 fills", () => {
  bench(
    "the two reads alone",
    async () => {
      await readAttachmentRows();
    },
    { iterations: 20, warmupIterations: 3 },
  );

  bench(
    "listEmailAttachments (the reads and the options)",
    async () => {
      const options = await listEmailAttachments("m-7");
      if (options.length !== 2 * COUNT) throw new Error(`listed ${options.length}`);
    },
    { iterations: 20, warmupIterations: 3 },
  );
});

const file = new Uint8Array(MAX_ATTACHMENT_BYTES);
for (let i = 0; i < file.length; i++) file[i] = (i * 31 + 7) & 255;

function joinedCharsBtoa(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

describe("encoding a 25 MB file", () => {
  bench(
    "bytesToBase64",
    () => {
      bytesToBase64(file);
    },
    { iterations: 10, warmupIterations: 2 },
  );

  bench(
    "char codes joined for btoa, for comparison",
    () => {
      joinedCharsBtoa(file);
    },
    { iterations: 10, warmupIterations: 2 },
  );
});
