// The invitation accept and the reading of failed workspace function calls.
import { afterEach, describe, expect, test } from "vitest";
import { FunctionsFetchError, FunctionsHttpError } from "@supabase/supabase-js";
import { useFakeBackend } from "../../testing/fake-backend";

const { backend } = await useFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { acceptWorkspaceInvite, workspaceFunctionError } = await import("./data");

const PASSWORD = "long enough";
const LIBRARY = "Edge Function returned a non-2xx status code";
const httpError = (status: number, body: string | null) => new FunctionsHttpError(new Response(body, { status }));

const owner = backend.addUser("owner@example.com", PASSWORD);
const [acme] = backend.insertRows("workspaces", [{ name: "Acme", owner_id: owner.id }]);
backend.insertRows("workspace_members", [{ workspace_id: acme!.id, user_id: owner.id, role: "owner" }]);

let invites = 0;
function invite(email: string, fields: Record<string, unknown> = {}): string {
  const token = `tok-${++invites}`;
  backend.insertRows("workspace_invites", [{ workspace_id: acme!.id, email, role: "member", token, ...fields }]);
  return token;
}

let users = 0;
async function signedIn(email = `member${++users}@example.com`) {
  const user = backend.addUser(email, PASSWORD);
  const { error } = await supabase.auth.signInWithPassword({ email, password: PASSWORD });
  expect(error).toBeNull();
  return user;
}

const memberships = (userId: string) => backend.rows("workspace_members").filter((m) => m.user_id === userId);

afterEach(async () => {
  backend.clearFaults();
  await supabase.auth.signOut();
});

describe("workspaceFunctionError", () => {
  const plain300 = "p".repeat(300);
  test.each<[string, unknown, string]>([
    ["a JSON error.message", httpError(403, JSON.stringify({ error: { code: "wrong_account", message: "Sent to someone else" } })), "Sent to someone else"],
    ["a 300-character plain text, kept whole", httpError(500, plain300), plain300],
    ["an empty body: the error's own message", httpError(500, ""), LIBRARY],
    ["JSON without error.message: the error's own message", httpError(400, JSON.stringify({ error: { code: "x" } })), LIBRARY],
    ["a transport failure", new FunctionsFetchError(new TypeError("fetch failed")), "Failed to send a request to the Edge Function"],
    ["no error at all (an answer without data)", null, "Unknown error"],
  ])("%s", async (_, error, message) => {
    const made = await workspaceFunctionError(error);
    expect(made).toBeInstanceOf(Error);
    expect(made.message).toBe(message);
  });

  test("an unreadable body: the error's own message", async () => {
    const response = new Response("gone", { status: 502 });
    await response.text();
    expect((await workspaceFunctionError(new FunctionsHttpError(response))).message).toBe(LIBRARY);
  });
});

describe("acceptWorkspaceInvite", () => {
  test("joins with the invite's role, once; a second accept is already a member", async () => {
    const user = await signedIn();
    const token = invite(user.email, { role: "admin" });
    expect(await acceptWorkspaceInvite(token)).toMatchObject({ workspace_name: "Acme", role: "admin", already_member: false });
    expect(memberships(user.id).map((m) => [m.workspace_id, m.role])).toEqual([[acme!.id, "admin"]]);
    expect(await acceptWorkspaceInvite(token)).toMatchObject({ workspace_name: "Acme", role: "admin", already_member: true });
    expect(memberships(user.id)).toHaveLength(1);
  });

  test("the address matches in any case", async () => {
    const user = await signedIn();
    expect(await acceptWorkspaceInvite(invite(user.email.toUpperCase()))).toMatchObject({ already_member: false });
  });

  test("an accept by another account is refused with the backend's message and joins nobody", async () => {
    const invited = backend.addUser(`invited${++users}@example.com`, PASSWORD);
    const token = invite(invited.email);
    const intruder = await signedIn();
    await expect(acceptWorkspaceInvite(token)).rejects.toThrow(
      new Error("This invite was sent to a different email address. Sign in with that address to accept it."),
    );
    expect(memberships(intruder.id)).toHaveLength(0);
    // The invite stays good for the person it was sent to.
    expect(backend.rows("workspace_invites").find((i) => i.token === token)!.accepted_at).toBeNull();
  });

  test.each<[string, () => string, string]>([
    ["an unknown token", () => "no-such-token", "This invite link is invalid or has been revoked."],
    ["an expired invite", () => `expired:${new Date(Date.now() - 60_000).toISOString()}`, "This invite has expired. Ask for a new one."],
    ["an invite used by someone who has since left", () => "used", "This invite has already been used."],
  ])("%s is refused", async (_, arrange, message) => {
    const user = await signedIn();
    let token = arrange();
    if (token.startsWith("expired:")) token = invite(user.email, { expires_at: token.slice("expired:".length) });
    else if (token === "used") token = invite(user.email, { accepted_at: "2026-01-01T00:00:00.000Z" });
    await expect(acceptWorkspaceInvite(token)).rejects.toThrow(new Error(message));
    expect(memberships(user.id)).toHaveLength(0);
  });

  test("signed out, the backend refuses", async () => {
    await expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error("Not signed in"));
  });

  /** Answers the accept with the given response for one test. */
  async function answering(response: () => Response, check: () => Promise<void>) {
    const real = backend.functions.get("workspace-invite-accept")!;
    backend.functions.set("workspace-invite-accept", response);
    try {
      await check();
    } finally {
      backend.functions.set("workspace-invite-accept", real);
    }
  }

  test("a plain-text failure is shown whole", async () => {
    await signedIn();
    const text = "Upstream said no. ".repeat(20);
    await answering(
      () => new Response(text, { status: 502, headers: { "content-type": "text/plain" } }),
      () => expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error(text)),
    );
  });

  test("an answer without data rejects with Unknown error", async () => {
    await signedIn();
    await answering(
      () => new Response(null, { status: 200 }),
      () => expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error("Unknown error")),
    );
  });
});

describe("the workspace tables' rules", () => {
  test("a member reads their workspace and its members, not its invitations; an outsider reads none", async () => {
    const user = await signedIn();
    await acceptWorkspaceInvite(invite(user.email));
    expect((await supabase.from("workspaces").select("name")).data).toEqual([{ name: "Acme" }]);
    const fellows = (await supabase.from("workspace_members").select("user_id")).data!.map((m) => m.user_id as string);
    expect(fellows.sort()).toEqual(backend.rows("workspace_members").map((m) => m.user_id as string).sort());
    expect(fellows).toContain(owner.id);
    expect((await supabase.from("workspace_invites").select("token")).data).toEqual([]);
    await supabase.auth.signOut();
    await signedIn();
    expect((await supabase.from("workspaces").select("name")).data).toEqual([]);
    expect((await supabase.from("workspace_members").select("user_id")).data).toEqual([]);
  });

  test("no client writes a membership itself", async () => {
    const user = await signedIn();
    const { error } = await supabase.from("workspace_members").insert({ workspace_id: acme!.id, user_id: user.id, role: "owner" });
    expect(error?.code).toBe("42501");
    expect(memberships(user.id)).toHaveLength(0);
  });
});
