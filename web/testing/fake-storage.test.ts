// @vitest-environment node
// (jsdom's Blob can't be sent multipart by Node's fetch; the page never sends one.)
// The fake backend's storage through the real client: uploads, upserts,
// removal, signed links and the signed GET, and the own-folder rule.
import { afterEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "./fake-backend";

let offsetMs = 0;
const { backend } = await installFakeBackend({ now: () => Date.now() + offsetMs });
const { supabase } = await import("../core/backend/client");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const bucket = () => supabase.storage.from("documents");
const bytes = (text: string) => new TextEncoder().encode(text);
const stored = (path: string) => {
  const object = backend.getObject("documents", path);
  return object && { text: new TextDecoder().decode(object.bytes), type: object.contentType };
};

afterEach(() => {
  offsetMs = 0;
});

describe("uploads", () => {
  test("raw bytes keep the given type; a Blob goes multipart under its own type", async () => {
    expect((await bucket().upload(`${ada.id}/raw.pdf`, bytes("raw"), { contentType: "application/pdf" })).error).toBeNull();
    expect(stored(`${ada.id}/raw.pdf`)).toEqual({ text: "raw", type: "application/pdf" });
    expect((await bucket().upload(`${ada.id}/blob.txt`, new Blob(["blob"], { type: "text/plain" }))).error).toBeNull();
    expect(stored(`${ada.id}/blob.txt`)).toEqual({ text: "blob", type: "text/plain" });
  });

  test("an existing path is refused without upsert and replaced with it", async () => {
    const path = `${ada.id}/twice.pdf`;
    await bucket().upload(path, bytes("one"), { contentType: "application/pdf" });
    const again = await bucket().upload(path, bytes("two"), { contentType: "application/pdf" });
    expect(again.error?.message).toBe("The resource already exists");
    expect(stored(path)?.text).toBe("one");
    expect((await bucket().upload(path, bytes("two"), { contentType: "application/pdf", upsert: true })).error).toBeNull();
    expect(stored(path)?.text).toBe("two");
  });

  test.each([
    ["another user's folder", () => `${bob.id}/x.pdf`],
    ["no folder", () => "x.pdf"],
  ])("%s is refused", async (_, path) => {
    const { error } = await bucket().upload(path(), bytes("x"), { contentType: "application/pdf" });
    expect(error?.message).toBe("new row violates row-level security policy");
    expect(stored(path())).toBeUndefined();
  });
});

describe("removal", () => {
  test("removes the caller's objects and leaves another user's in place", async () => {
    backend.putObject("documents", `${bob.id}/keep.pdf`, bytes("bob"), "application/pdf");
    await bucket().upload(`${ada.id}/gone.pdf`, bytes("ada"), { contentType: "application/pdf" });
    const { data, error } = await bucket().remove([`${ada.id}/gone.pdf`, `${bob.id}/keep.pdf`]);
    expect(error).toBeNull();
    expect(data?.map((o) => o.name)).toEqual([`${ada.id}/gone.pdf`]);
    expect(stored(`${ada.id}/gone.pdf`)).toBeUndefined();
    expect(stored(`${bob.id}/keep.pdf`)?.text).toBe("bob");
  });
});

describe("signed links", () => {
  test("a signed link serves the object without a session, until it expires", async () => {
    const path = `${ada.id}/signed.pdf`;
    await bucket().upload(path, bytes("%PDF"), { contentType: "application/pdf" });
    const { data, error } = await bucket().createSignedUrl(path, 60);
    expect(error).toBeNull();
    const answer = await fetch(data!.signedUrl);
    expect([answer.status, answer.headers.get("content-type"), await answer.text()]).toEqual([200, "application/pdf", "%PDF"]);
    offsetMs = 61_000;
    const late = await fetch(data!.signedUrl);
    expect([late.status, ((await late.json()) as { error: string }).error]).toEqual([400, "InvalidJWT"]);
  });

  test("an altered token or a link moved to another path is refused", async () => {
    const path = `${ada.id}/mine.pdf`;
    await bucket().upload(path, bytes("mine"), { contentType: "application/pdf" });
    await bucket().upload(`${ada.id}/other.pdf`, bytes("other"), { contentType: "application/pdf" });
    const { signedUrl } = (await bucket().createSignedUrl(path, 60)).data!;
    const url = new URL(signedUrl);
    const [head, , signature] = url.searchParams.get("token")!.split(".");
    const longer = btoa(JSON.stringify({ url: `documents/${path}`, exp: 9_999_999_999 })).replace(/=+$/, "");
    const forged = new URL(signedUrl);
    forged.searchParams.set("token", `${head}.${longer}.${signature}`);
    const moved = new URL(signedUrl.replace("mine.pdf", "other.pdf"));
    for (const refused of [forged, moved]) expect((await fetch(refused)).status).toBe(400);
  });

  test("another user's object can't be signed", async () => {
    backend.putObject("documents", `${bob.id}/private.pdf`, bytes("bob"), "application/pdf");
    const { data, error } = await bucket().createSignedUrl(`${bob.id}/private.pdf`, 60);
    expect(data).toBeNull();
    expect(error?.message).toBe("Object not found");
  });
});
