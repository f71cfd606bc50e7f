// The invitation page over the auth store's states, against the fake backend.
import { StrictMode } from "react";
import { afterEach, beforeAll, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { AcceptedSentence, InvitePage } = await import("./InvitePage");
const { RETURN_FROM_SIGN_IN } = await import("../core/auth/store");
const { handleDeepLink } = await import("../core/deep-links/deep-links");

const PASSWORD = "long enough";
const owner = backend.addUser("invite-owner@example.com", PASSWORD);
const [team, other] = backend.insertRows("workspaces", [
  { name: "Northwind", owner_id: owner.id },
  { name: "Contoso", owner_id: owner.id },
]);
backend.insertRows(
  "workspace_members",
  [team!, other!].map((w) => ({ workspace_id: w.id, user_id: owner.id, role: "owner" })),
);

let users = 0;
async function signedIn() {
  const user = backend.addUser(`invitee${++users}@example.com`, PASSWORD);
  expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
  return user;
}

let tokens = 0;
function inviteFor(email: string, workspace = team!): string {
  const token = `inv-${++tokens}`;
  backend.insertRows("workspace_invites", [{ workspace_id: workspace.id, email, role: "member", token }]);
  return token;
}

const accepts = () => backend.requestsTo("/functions/v1/workspace-invite-accept").length;
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
/** The page reached from outside the app: a link in a browser or in a mail. */
const page = (path: string) =>
  renderRoute(
    <StrictMode>
      <InvitePage />
    </StrictMode>,
    path,
    path === "/invite" ? "/invite" : "/invite/:token",
  );
/** The page as the app's own sign-in returns to it ("Sign in to accept"). */
function fromSignIn(path: string) {
  const router = createMemoryRouter(
    [
      {
        path: "/invite/:token",
        element: (
          <StrictMode>
            <InvitePage />
          </StrictMode>
        ),
      },
    ],
    {
      initialEntries: [{ pathname: path, state: RETURN_FROM_SIGN_IN }],
    },
  );
  render(<RouterProvider router={router} />);
  return { router };
}

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  backend.clearFaults();
  await useAuthStore.getState().signOut();
});

describe("InvitePage", () => {
  test.each([false, true])("/invite without a token shows the invalid-link view and calls nothing (signed in: %s)", async (signIn) => {
    if (signIn) await signedIn();
    const before = accepts();
    page("/invite");
    expect(heading()).toBe("Invalid invite link");
    expect(screen.getByRole("link", { name: "Go to sign in" }).getAttribute("href")).toBe("/sign-in");
    await act(async () => undefined);
    expect(accepts()).toBe(before);
  });

  test("signed out: the invitation, with sign-in returning to the invite", async () => {
    const before = accepts();
    // A token with a character that needs encoding is carried encoded.
    page("/invite/t%20k");
    expect(heading()).toBe("You're invited to a workspace");
    expect(screen.getByText("Use the email address the invite was sent to.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Sign in to accept" }).getAttribute("href")).toBe(`/sign-in?redirect=${encodeURIComponent("/invite/t k")}`);
    expect(screen.getByRole("link", { name: "Create an account" }).getAttribute("href")).toBe("/sign-up");
    await act(async () => undefined);
    expect(accepts()).toBe(before);
  });

  test("back from the app's own sign-in: checking, then joined, with one call and no click", async () => {
    const user = await signedIn();
    const before = accepts();
    fromSignIn(`/invite/${inviteFor(user.email)}`);
    expect(heading()).toBe("Checking your invite…");
    await eventually(() => screen.queryByText("You're in") !== null, "accepted");
    expect(screen.getByText(/You've joined/).textContent).toBe("You've joined Northwind as a member.");
    expect(screen.getByRole("link", { name: "Open workspace" }).getAttribute("href")).toBe("/workspace");
    expect(accepts()).toBe(before + 1);
  });

  test("with a second factor still to pass, the sign-in's return goes to its challenge first, to come back and accept", async () => {
    const user = await signedIn();
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550101010" }]);
    const token = inviteFor(user.email);
    const before = accepts();
    const { router } = fromSignIn(`/invite/${token}`);
    await eventually(() => router.state.location.pathname === "/mfa/challenge", "the challenge");
    expect(router.state.location.state).toEqual({ next: `/invite/${token}`, ...RETURN_FROM_SIGN_IN });
    expect(accepts()).toBe(before);
  });

  test("a token refresh while the call runs starts no second acceptance", async () => {
    const user = await signedIn();
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/workspace-invite-accept", until: new Promise<void>((r) => (release = r)), times: 1 });
    const before = accepts();
    fromSignIn(`/invite/${inviteFor(user.email)}`);
    await eventually(() => accepts() === before + 1, "the call started");
    await act(async () => void (await supabase.auth.refreshSession()));
    release();
    await eventually(() => screen.queryByText("You're in") !== null, "accepted");
    expect(accepts()).toBe(before + 1);
  });

  test("a second link opened on the page is a new visit with its own acceptance, asked first", async () => {
    const user = await signedIn();
    const [first, second] = [inviteFor(user.email), inviteFor(user.email, other)];
    const { router } = fromSignIn(`/invite/${first}`);
    await eventually(() => screen.queryByText("You're in") !== null, "the first accepted");
    const before = accepts();
    await act(() => router.navigate(`/invite/${second}`));
    await screen.findByRole("button", { name: "Accept invitation" });
    expect(accepts()).toBe(before);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Accept invitation" })));
    await eventually(() => screen.queryByText("You're in") !== null && accepts() === before + 1, "the second accepted");
    const sent = backend.requestsTo("/functions/v1/workspace-invite-accept").map((r) => JSON.parse(r.body).token);
    expect(sent.slice(-2)).toEqual([first, second]);
  });

  test("an accept by another account shows the backend's refusal", async () => {
    await signedIn();
    page(`/invite/${inviteFor("someone-else@example.com")}`);
    await eventually(() => screen.queryByText("Couldn't accept the invite") !== null, "the error view");
    expect(screen.getByRole("alert").textContent).toBe("This invite was sent to a different email address. Sign in with that address to accept it.");
    expect(screen.getByRole("link", { name: "Go to Pendro" }).getAttribute("href")).toBe("/");
  });

  test("an invalid token shows the backend's message", async () => {
    await signedIn();
    page("/invite/nope");
    await eventually(() => screen.queryByText("Couldn't accept the invite") !== null, "the error view");
    expect(screen.getByRole("alert").textContent).toBe("This invite link is invalid or has been revoked.");
  });

  test("a sign-out afterwards shows the invitation again", async () => {
    const user = await signedIn();
    fromSignIn(`/invite/${inviteFor(user.email)}`);
    await eventually(() => screen.queryByText("You're in") !== null, "accepted");
    await act(async () => void (await useAuthStore.getState().signOut()));
    expect(heading()).toBe("You're invited to a workspace");
  });
});

describe("an invitation opened from outside the app", () => {
  const joined = (userId: string) => backend.rows("workspace_members").some((m) => m.user_id === userId);

  test("shows the workspace and the role and joins only on the click", async () => {
    const user = await signedIn();
    const token = inviteFor(user.email);
    const before = accepts();
    page(`/invite/${token}`);
    await screen.findByText((_, node) => node?.tagName === "P" && node.textContent === "Join Northwind as a member.");
    expect(heading()).toBe("You're invited to a workspace");
    expect(accepts()).toBe(before);
    expect(joined(user.id)).toBe(false);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Accept invitation" })));
    await eventually(() => heading() === "You're in", "the acceptance");
    expect(accepts()).toBe(before + 1);
    expect(
      backend
        .rows("workspace_members")
        .filter((m) => m.user_id === user.id)
        .map((m) => m.role),
    ).toEqual(["member"]);
  });

  test.each([
    ["the invitation's own link", (token: string) => `pendro://invite/${token}`],
    ["a sign-in return carrying it as its next", (token: string) => `pendro://auth/callback?next=/invite/${token}`],
    [
      "a sign-in return with a code and the invitation as its next",
      (token: string) => `pendro://auth/callback?code=made-up&next=${encodeURIComponent(`/invite/${token}`)}`,
    ],
  ])("signed in, %s joins nothing before the click", async (_, link) => {
    const user = await signedIn();
    const token = inviteFor(user.email);
    const before = accepts();
    const router = createMemoryRouter(
      [
        {
          path: "/invite/:token",
          element: (
            <StrictMode>
              <InvitePage />
            </StrictMode>
          ),
        },
        { path: "*", element: <p>elsewhere</p> },
      ],
      { initialEntries: ["/"] },
    );
    render(<RouterProvider router={router} />);
    await act(() => handleDeepLink(link(token), router.navigate as never));
    const at = router.state.location.pathname;
    if (at === `/invite/${token}`) {
      await screen.findByRole("button", { name: "Accept invitation" });
      expect(heading()).toBe("You're invited to a workspace");
    } else expect(at).toBe("/");
    expect(accepts()).toBe(before);
    expect(joined(user.id)).toBe(false);
    // Only the click joins.
    if (at !== `/invite/${token}`) await act(() => handleDeepLink(`pendro://invite/${token}`, router.navigate as never));
    const acceptButton = await screen.findByRole("button", { name: "Accept invitation" });
    await act(async () => void fireEvent.click(acceptButton));
    await eventually(() => heading() === "You're in", "the acceptance");
    expect(joined(user.id)).toBe(true);
  });

  test("a browser sign-in this app started returns to the invitation it stored and accepts at once", async () => {
    const user = await signedIn();
    const token = inviteFor(user.email);
    localStorage.setItem("pendro.oauth_next", `/invite/${token}`);
    const router = createMemoryRouter(
      [
        {
          path: "/invite/:token",
          element: (
            <StrictMode>
              <InvitePage />
            </StrictMode>
          ),
        },
        { path: "*", element: <p>elsewhere</p> },
      ],
      {
        initialEntries: ["/"],
      },
    );
    render(<RouterProvider router={router} />);
    await act(() => handleDeepLink("pendro://auth/callback?next=/elsewhere", router.navigate as never));
    expect(router.state.location.pathname).toBe(`/invite/${token}`);
    await eventually(() => heading() === "You're in", "the acceptance");
    expect(joined(user.id)).toBe(true);
  });

  test.each([false, true])("an address never confirmed is refused (from outside: %s)", async (outside) => {
    const user = await signedIn();
    user.confirmed = false;
    const token = inviteFor(user.email);
    if (outside) page(`/invite/${token}`);
    else fromSignIn(`/invite/${token}`);
    await eventually(() => heading() === "Couldn't accept the invite", "the refusal");
    expect(screen.getByRole("alert").textContent).toBe("Confirm your email address before accepting an invitation.");
    expect(joined(user.id)).toBe(false);
  });
});

describe("the accepted sentence", () => {
  test.each<[string, Record<string, unknown>, string]>([
    ["joined as a member", { workspace_name: "Acme", role: "member", already_member: false }, "You've joined Acme as a member."],
    ["joined as an admin", { workspace_name: "Acme", role: "admin" }, "You've joined Acme as a admin."],
    ["already a member", { workspace_name: "Acme", role: "member", already_member: true }, "You're already a member of Acme as a member."],
    ["the owner: a full stop after the name", { workspace_name: "Acme", role: "owner", already_member: true }, "You're already a member of Acme."],
    ["no name", { workspace_name: "", role: "member" }, "You've joined the workspace as a member."],
    ["a null name", { workspace_name: null, role: "member" }, "You've joined the workspace as a member."],
    ["no role", { workspace_name: "Acme" }, "You've joined Acme."],
  ])("%s", (_, result, sentence) => {
    render(<AcceptedSentence result={result} />);
    expect(screen.getByText(/^You/).textContent).toBe(sentence);
    const name = String(result.workspace_name || "the workspace");
    expect(screen.getByText(name).tagName).toBe("STRONG");
  });
});
