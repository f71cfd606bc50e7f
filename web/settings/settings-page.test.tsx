// The settings page against the fake backend: tabs built afresh, the profile
// cards, the stored settings (privacy mode, signature, echo cancellation).
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, configure } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const soon = (check: () => boolean, what: string) => eventually(check, what, 1000);
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { SettingsPage } = await import("./Pages");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("profiles", [
  { id: ada.id, email: ada.email },
  { id: bob.id, email: bob.email },
]);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
await useAuthStore.getState().init();
const CONNECTIONS = "external_calendar_connections_public";

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const profileRow = () => backend.rows("profiles").find((r) => r.id === ada.id)!;
const tab = (name: string) => fireEvent.mouseDown(screen.getByRole("tab", { name }), { button: 0 });
const toggle = (name: string) => screen.getByRole("switch", { name });

async function show(row: Record<string, unknown> = {}) {
  backend.updateRows("profiles", (r) => r.id === ada.id, {
    full_name: "Ada King Lovelace",
    privacy_mode: false,
    email_signature: null,
    time_zone: null,
    ...row,
  });
  await useAuthStore.getState().refreshProfile();
  renderRoute(<SettingsPage />, "/settings");
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.tables.set(CONNECTIONS, []);
  backend.clearFaults();
  localStorage.removeItem("pendro.aec_enabled");
});
afterEach(() => cleanup());

describe("tabs", () => {
  test("opens on Profile with eight tabs; a tab left and chosen again is built afresh", async () => {
    await show();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "Profile",
      "Integrations",
      "Notifications",
      "AI preferences",
      "Privacy & security",
      "API",
      "Plan",
      "Credits",
    ]);
    expect(screen.getByRole("tab", { name: "Profile" }).getAttribute("aria-selected")).toBe("true");
    // The top bar carries the page's title; the page doesn't repeat it.
    expect(screen.queryByRole("heading", { name: "Settings" })).toBeNull();
    tab("Notifications");
    // The digest section comes first; Ada belongs to no workspace, so once loaded it shows nothing.
    expect(screen.getByRole("status", { name: "Loading digest preferences" })).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("status", { name: "Loading digest preferences" })).toBeNull());
    expect(screen.queryByText("Workspace digest")).toBeNull();
    fireEvent.click(toggle("Quiet hours"));
    expect(toggle("Quiet hours").getAttribute("aria-checked")).toBe("false");
    tab("Profile");
    tab("Notifications");
    expect(toggle("Quiet hours").getAttribute("aria-checked")).toBe("true");
    tab("Integrations");
    expect(await screen.findByText("Google — Gmail & Calendar")).toBeTruthy();
    expect(screen.queryByText("Integrations settings is not built yet.")).toBeNull();
  });

  test("protections not in force say so and hold their defaults; the microphone is the system's", async () => {
    await show();
    expect(screen.getByText("Your system's default microphone")).toBeTruthy();
    tab("Privacy & security");
    for (const [name, on] of [
      ["Auto-delete recordings after 90 days", "false"],
      ["Require recording consent prompt", "true"],
    ] as const) {
      const row = toggle(new RegExp(name) as unknown as string);
      expect([row.getAttribute("aria-checked"), (row as HTMLButtonElement).disabled]).toEqual([on, true]);
    }
    expect(screen.getAllByText("Coming soon")).toHaveLength(2);
  });
});

describe("profile", () => {
  test("fields fall back to the sign-in e-mail and America/New_York; facts are counted", async () => {
    await show({ email: null, profile_facts: { role: "CEO", company: "Acme" }, profile_facts_pending: [{ id: "p1", key: "k", value: "v" }] });
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ada@example.com");
    expect((screen.getByLabelText("Time zone") as HTMLInputElement).value).toBe("America/New_York");
    expect(screen.getByTestId("context-counts").textContent).toBe("2 confirmed · 1 pending review");
  });

  test("Save profile stores the full name and time zone once one changed; the initials follow; e-mail read-only, job title and photo coming soon", async () => {
    await show({ full_name: "Ada Lovelace", time_zone: null });
    const save = () => screen.getByRole("button", { name: "Save profile" }) as HTMLButtonElement;
    const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
    expect((field("Email") as HTMLInputElement).readOnly).toBe(true);
    expect([field("Job title").disabled, (screen.getByRole("button", { name: "Upload photo" }) as HTMLButtonElement).disabled]).toEqual([true, true]);
    expect(screen.getAllByText("Coming soon")).toHaveLength(2);
    expect(save().disabled).toBe(true);
    fireEvent.change(field("Full name"), { target: { value: "  Ada King  " } });
    fireEvent.change(field("Time zone"), { target: { value: "Europe/London" } });
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Profile saved", null]));
    expect(profileRow()).toMatchObject({ full_name: "Ada King", time_zone: "Europe/London" });
    expect(screen.getByTestId("profile-initials").textContent).toBe("AK");
    expect(save().disabled).toBe(true);

    // As after a reload: the stored profile read afresh fills the fields.
    cleanup();
    useAuthStore.setState({ profile: null });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<SettingsPage />, "/settings");
    expect([field("Full name").value, field("Time zone").value]).toEqual(["Ada King", "Europe/London"]);
  });

  test("a refused save says Couldn't save profile and keeps what was typed", async () => {
    await show({ full_name: "Ada Lovelace" });
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "Ada King" } });
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", status: 403, body: { message: "permission denied" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't save profile", "permission denied"]));
    expect(profileRow().full_name).toBe("Ada Lovelace");
    expect((screen.getByLabelText("Full name") as HTMLInputElement).value).toBe("Ada King");
    expect((screen.getByRole("button", { name: "Save profile" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test.each([
    [null, true],
    ["true", true],
    ["yes", true],
    ["false", false],
  ])('"pendro.aec_enabled" %j shows echo cancellation on: %s; a change is stored', async (stored, on) => {
    if (stored !== null) localStorage.setItem("pendro.aec_enabled", stored);
    await show();
    expect(toggle("Echo cancellation").getAttribute("aria-checked")).toBe(String(on));
    fireEvent.click(toggle("Echo cancellation"));
    expect(localStorage.getItem("pendro.aec_enabled")).toBe(String(!on));
  });
});

describe("the e-mail signature", () => {
  const box = () => screen.getByLabelText("Email signature") as HTMLTextAreaElement;
  const save = () => screen.getByRole("button", { name: "Save signature" }) as HTMLButtonElement;

  test("a blank signature is stored as null; leading blank lines are kept", async () => {
    await show({ email_signature: "Old" });
    fireEvent.change(box(), { target: { value: " \n  " } });
    fireEvent.click(save());
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Signature cleared", null]));
    expect(profileRow().email_signature).toBeNull();
    expect(save().disabled).toBe(true);
    // The toast follows the profile's refresh, which a slow answer holds back after the row has changed.
    let answer!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/profiles", until: new Promise<void>((r) => (answer = r)), times: 1 });
    fireEvent.change(box(), { target: { value: "\nAda\n" } });
    fireEvent.click(save());
    await waitFor(() => expect(profileRow().email_signature).toBe("\nAda\n"));
    answer();
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Signature saved", "It'll be added to emails you send from Pendro."]));
  });

  test.each([
    {
      name: "imported",
      scopes: ["https://www.googleapis.com/auth/gmail.settings.basic"],
      text: "Ada\nCEO",
      toast: ["success", "Imported from Gmail", "Review it, then hit Save."],
      box: "Ada\nCEO",
    },
    {
      name: "empty",
      scopes: ["gmail.settings.basic"],
      text: "   ",
      toast: ["warning", "No Gmail signature found", "Your Gmail account doesn't have a signature set."],
      box: "",
    },
    {
      name: "no permission (412)",
      scopes: ["gmail.send"],
      text: "Ada",
      toast: ["error", "Reconnect Google", "Google is not connected with the gmail.settings.basic permission"],
      box: "",
    },
  ])("import: $name", async ({ scopes, text, toast, box: shown }) => {
    backend.insertRows(CONNECTIONS, [
      {
        user_id: ada.id,
        provider: "google",
        external_email: "ada@gmail.com",
        scopes,
        connected_at: "2026-03-01T00:00:00Z",
        signature_text: text,
        signature_html: "<b onclick=x>Ada</b>",
      },
    ]);
    await show();
    const button = screen.getByRole("button", { name: "Import from Gmail" }) as HTMLButtonElement;
    await waitFor(() => expect(button.disabled).toBe(false));
    fireEvent.click(button);
    await waitFor(() => expect(toasts()).toContainEqual(toast));
    expect(box().value).toBe(shown);
    expect(document.querySelector("b")).toBeNull();
    expect(profileRow().email_signature).toBeNull();
  });

  test("without a Google connection the import is disabled with its tooltip", async () => {
    backend.insertRows(CONNECTIONS, [
      { user_id: ada.id, provider: "outlook", external_email: "ada@contoso.com", scopes: [], connected_at: "2026-03-01T00:00:00Z" },
    ]);
    await show();
    const button = screen.getByRole("button", { name: "Import from Gmail" });
    expect([(button as HTMLButtonElement).disabled, button.title]).toEqual([true, "Connect Google to import your Gmail signature"]);
  });
});

describe("privacy mode", () => {
  test.each(["Privacy & security", "Plan"])("from the %s tab it writes privacy_mode and toasts; a refused write flips back", async (where) => {
    await show();
    tab(where);
    fireEvent.click(toggle("Zero third-party training"));
    await waitFor(() => expect(profileRow().privacy_mode).toBe(true));
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "success",
        "Zero third-party training is on",
        "Your recordings won't be used to train AI. Privacy-plan pricing applies at your next renewal.",
      ]),
    );
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", status: 403, body: { message: "permission denied" } });
    fireEvent.click(toggle("Zero third-party training"));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't update privacy setting", "permission denied"]));
    expect(toggle("Zero third-party training").getAttribute("aria-checked")).toBe("true");
    expect(profileRow().privacy_mode).toBe(true);
  });

  test("another user's profile is never written", async () => {
    await show();
    tab("Privacy & security");
    fireEvent.click(toggle("Zero third-party training"));
    await soon(() => profileRow().privacy_mode === true, "the write");
    expect(backend.rows("profiles").find((r) => r.id === bob.id)!.privacy_mode).toBe(false);
  });
});
