// The security cards against the fake backend: second-factor methods, crash
// reports, the typed confirmation, export and deletion.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within, configure } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const soon = (check: () => boolean, what: string) => eventually(check, what, 1000);
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { useMfaGateStore } = await import("../account");
const { reportError } = await import("../core/crash/reporting");
const { AccountDataControls, DiagnosticsCard, MfaMethodsCard, exportFileName } = await import("./SecurityCards");

const PASSWORD = "long enough";
let users = 0;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const button = (name: string | RegExp, root: HTMLElement = document.body) => within(root).getByRole("button", { name }) as HTMLButtonElement;

async function signedIn(setup: (user: ReturnType<typeof backend.addUser>) => void = () => undefined) {
  const user = backend.addUser(`sec${++users}@example.com`, PASSWORD);
  user.signsInAtAal2 = true;
  setup(user);
  backend.insertRows("profiles", [{ id: user.id, email: user.email.toUpperCase() }]);
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  await useAuthStore.getState().init();
  await soon(() => useAuthStore.getState().profile?.id === user.id, "the profile");
  return user;
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("second-factor methods", () => {
  test("the only method can't be removed, and nothing is called", async () => {
    const user = await signedIn((u) => (u.factors = [{ id: "f1", factor_type: "totp", status: "verified", friendly_name: "App" }]));
    renderRoute(<MfaMethodsCard />, "/settings");
    await screen.findByText("Authenticator app");
    const removals = () => backend.requests.filter((r) => r.method === "DELETE").length;
    const before = removals();
    fireEvent.click(button(/Remove/));
    expect(toasts()).toEqual([["error", "Add another method first", "Two-step verification is required, so you can't remove your only method."]]);
    await new Promise((r) => setTimeout(r, 50));
    expect(removals()).toBe(before);
    expect(user.factors).toHaveLength(1);
  });

  test("removing one of two bumps the guard and reloads; then the other can't go", async () => {
    const user = await signedIn((u) => (u.factors = [{ id: "f1", factor_type: "totp", status: "verified", friendly_name: "App" }]));
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550001234" }]);
    renderRoute(<MfaMethodsCard />, "/settings");
    await screen.findByText("Text message · •••1234");
    const trigger = useMfaGateStore.getState().trigger;
    fireEvent.click(button(/Remove/, screen.getByText("Text message · •••1234").closest("li")!));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Method removed", null]));
    expect(useMfaGateStore.getState().trigger).toBe(trigger + 1);
    await waitFor(() => expect(screen.getAllByTestId("mfa-method")).toHaveLength(1));
    fireEvent.click(button(/Remove/));
    expect(toasts()).toContainEqual(["error", "Add another method first", "Two-step verification is required, so you can't remove your only method."]);
  });
});

describe("diagnostics", () => {
  test('"off" stops the next report; the stored switch shows', async () => {
    await signedIn();
    localStorage.setItem("pendro:crashReports", "off");
    renderRoute(<DiagnosticsCard />, "/settings");
    const toggle = screen.getByRole("switch", { name: "Send crash reports" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    const before = backend.crashReports.length;
    reportError("renderer.window_error", new Error("while off"));
    await new Promise((r) => setTimeout(r, 50));
    expect(backend.crashReports.length).toBe(before);
    fireEvent.click(toggle);
    expect(localStorage.getItem("pendro:crashReports")).toBe("on");
    reportError("renderer.window_error", new Error("while on"));
    await soon(() => backend.crashReports.length === before + 1, "the report sent");
  });
});

describe("your data", () => {
  const open = (name: string) => fireEvent.click(button(name));
  const type = (text: string) => fireEvent.change(screen.getByRole("textbox"), { target: { value: text } });

  test.each([
    ["2026-03-01T23:30:00-05:00", "pendro-export-2026-03-02.json"],
    ["2026-03-01T00:30:00+02:00", "pendro-export-2026-02-28.json"],
  ])("an export at %s is named %s", (at, name) => expect(exportFileName(new Date(at))).toBe(name));

  test.each([
    ["Export all data", /Start export/, false],
    ["Delete account", /Delete forever/, true],
  ])("%s: the confirmation looks like a deletion only for a deletion", async (opener, confirm, deletion) => {
    await signedIn();
    renderRoute(<AccountDataControls />, "/settings");
    open(opener);
    const dialog = screen.getByRole("dialog");
    expect(button(confirm).className.includes("bg-destructive")).toBe(deletion);
    expect(button(confirm).querySelector(".lucide-trash-2") !== null).toBe(deletion);
    expect(dialog.querySelector(".text-destructive, .border-destructive\\/30") !== null).toBe(deletion);
  });

  test('"delete" keeps "Delete forever" disabled; " DELETE " enables it', async () => {
    await signedIn();
    renderRoute(<AccountDataControls />, "/settings");
    open("Delete account");
    type("delete");
    expect(button(/Delete forever/).disabled).toBe(true);
    type(" DELETE ");
    expect(button(/Delete forever/).disabled).toBe(false);
  });

  test("an export downloads the caller's rows only", async () => {
    const user = await signedIn();
    const other = backend.addUser(`other${users}@example.com`, PASSWORD);
    backend.insertRows("meetings", [
      { owner_id: user.id, title: "Mine" },
      { owner_id: other.id, title: "Theirs" },
    ]);
    let saved: Blob | null = null;
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => ((saved = blob as Blob), "blob:x"));
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    renderRoute(<AccountDataControls />, "/settings");
    open("Export all data");
    type("EXPORT");
    fireEvent.click(button(/Start export/));
    await waitFor(() => expect(toasts().map((t) => t[1])).toEqual(["Export ready"]));
    expect(clicked).toEqual([exportFileName()]);
    const text = await saved!.text();
    expect(text).toContain('"Mine"');
    expect(text).not.toContain("Theirs");
    expect(text).toContain('\n  "');
  });

  test('an empty answer fails with "no response"', async () => {
    await signedIn();
    backend.functions.set("export-account", () => new Response(null, { status: 200 }));
    renderRoute(<AccountDataControls />, "/settings");
    open("Export all data");
    type("EXPORT");
    fireEvent.click(button(/Start export/));
    await waitFor(() => expect(toasts()).toEqual([["error", "Export failed", "no response"]]));
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("");
    backend.functions.delete("export-account");
  });

  test("a wrong address is refused by the backend; the right one deletes and signs out to /sign-in", async () => {
    const user = await signedIn();
    backend.updateRows("profiles", (r) => r.id === user.id, { email: "someone-else@example.com" });
    await useAuthStore.getState().refreshProfile();
    const { at } = renderRoute(<AccountDataControls />, "/settings");
    open("Delete account");
    type("DELETE");
    fireEvent.click(button(/Delete forever/));
    await waitFor(() => expect(toasts().map((t) => t[1])).toEqual(["Delete failed"]));
    expect(backend.rows("profiles").some((r) => r.id === user.id)).toBe(true);

    // The profile's address in any case, with blanks around, is the caller's.
    backend.updateRows("profiles", (r) => r.id === user.id, { email: `  ${user.email.toUpperCase()} ` });
    await useAuthStore.getState().refreshProfile();
    type("DELETE");
    fireEvent.click(button(/Delete forever/));
    await waitFor(() => expect(at()).toBe("/sign-in"));
    expect(toasts()).toContainEqual(["info", "Account deleted", "Your data has been permanently removed."]);
    expect(backend.rows("profiles").some((r) => r.id === user.id)).toBe(false);
    expect(useAuthStore.getState().user).toBeNull();
    expect((await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD })).error).not.toBeNull();
  });
});
