// The acceptance list and the legal acceptance page, against the fake backend.
import { StrictMode } from "react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { useLegalGateStore } = await import("./gates");
const { LEGAL_CHECKBOX_LABELS, LEGAL_DOCUMENTS } = await import("./legal");
const { LegalAcceptanceList } = await import("./LegalList");
const { LegalAcceptancePage } = await import("./LegalPage");

const PASSWORD = "long enough";
let users = 0;

const agreeButton = () => screen.getByRole("button", { name: "Agree and continue" }) as HTMLButtonElement;
const box = (label: string) => screen.getByRole("checkbox", { name: label }) as HTMLInputElement;
const labels = LEGAL_DOCUMENTS.map((d) => LEGAL_CHECKBOX_LABELS[d.type]);
const checkAll = () => labels.forEach((label) => fireEvent.click(box(label)));
const card = (title: string) => screen.getByRole("heading", { name: title }).closest("[data-document]") as HTMLElement;
const openTexts = () => document.querySelectorAll("pre");
const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));

async function signedIn() {
  const user = backend.addUser(`legal-page${++users}@example.com`, PASSWORD);
  backend.insertRows("profiles", [{ id: user.id, email: user.email, onboarding_completed_at: "2026-01-01T00:00:00Z" }]);
  expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
  return user;
}

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  backend.clearFaults();
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
});

describe("the acceptance list", () => {
  function list(onAgree = vi.fn(), saving = false) {
    render(<LegalAcceptanceList saving={saving} onAgree={onAgree} />);
    return onAgree;
  }

  test("five cards in table order with version and summary; every box unchecked; no text open", () => {
    list();
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(LEGAL_DOCUMENTS.map((d) => d.title));
    for (const doc of LEGAL_DOCUMENTS) {
      expect(within(card(doc.title)).getByText(doc.version)).toBeTruthy();
      expect(within(card(doc.title)).getByText(doc.summary)).toBeTruthy();
    }
    expect(labels.map((l) => box(l).checked)).toEqual([false, false, false, false, false]);
    expect(openTexts()).toHaveLength(0);
    expect(screen.getByText("Your acceptance is logged with a timestamp.")).toBeTruthy();
  });

  test.each([0, 1, 2, 3, 4])("with box %i left unchecked, Agree and continue stays disabled", (left) => {
    const onAgree = list();
    labels.forEach((label, i) => i !== left && fireEvent.click(box(label)));
    expect(agreeButton().disabled).toBe(true);
    fireEvent.click(agreeButton());
    expect(onAgree).not.toHaveBeenCalled();
  });

  test("all five checked enable it; unchecking one disables it again", () => {
    const onAgree = list();
    checkAll();
    expect(agreeButton().disabled).toBe(false);
    fireEvent.click(agreeButton());
    expect(onAgree).toHaveBeenCalledTimes(1);
    fireEvent.click(box(labels[2]!));
    expect(agreeButton().disabled).toBe(true);
  });

  test("while saving the button is disabled", () => {
    list(vi.fn(), true);
    checkAll();
    expect(agreeButton().disabled).toBe(true);
  });

  test("one text open at a time, as plain text", () => {
    list();
    fireEvent.click(within(card("Terms of Service")).getByRole("button", { name: "Read" }));
    fireEvent.click(within(card("Privacy Policy")).getByRole("button", { name: "Read" }));
    expect([...openTexts()].map((p) => p.getAttribute("aria-label"))).toEqual(["Privacy Policy"]);
    // The Markdown shows as written: the heading's "#" is in the text, no heading element made of it.
    expect(openTexts()[0]!.textContent).toBe(LEGAL_DOCUMENTS[1]!.body);
    expect(openTexts()[0]!.children).toHaveLength(0);
    expect(within(card("Terms of Service")).getByRole("button", { name: "Read" }).getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(within(card("Privacy Policy")).getByRole("button", { name: "Hide" }));
    expect(openTexts()).toHaveLength(0);
  });
});

describe("LegalAcceptancePage", () => {
  const page = () =>
    renderRoute(
      <StrictMode>
        <LegalAcceptancePage />
      </StrictMode>,
      "/legal-acceptance",
    );

  test("shows its heading, the beta note and the sign-out button", () => {
    page();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Please review and accept to continue");
    expect(screen.getByText("Updated terms")).toBeTruthy();
    expect(screen.getByText("Pendro is in early beta")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign out" }).getAttribute("title")).toBe("Sign out");
  });

  test("agreeing records five reaccept rows and the attestation, bumps the gate and goes to /", async () => {
    const user = await signedIn();
    const trigger = useLegalGateStore.getState().trigger;
    const { at } = page();
    checkAll();
    await act(async () => void fireEvent.click(agreeButton()));
    await eventually(() => at() === "/", "the page went to /");
    const rows = backend.rows("legal_acceptances").filter((r) => r.user_id === user.id);
    expect(rows.map((r) => [r.document_type, r.document_version, r.context])).toEqual(LEGAL_DOCUMENTS.map((d) => [d.type, d.version, "reaccept"]));
    const attestations = backend.rows("consent_attestations").filter((r) => r.user_id === user.id);
    expect(attestations.map((r) => r.jurisdiction_notes)).toEqual([{ acknowledged_non_hipaa: true, source: "legal-acceptance" }]);
    expect(useLegalGateStore.getState().trigger).toBe(trigger + 1);
  });

  test("a refused insert shows the error toast and keeps the page with its boxes checked", async () => {
    const user = await signedIn();
    backend.injectFault({ path: "/rest/v1/legal_acceptances", method: "POST", status: 500, body: { message: "storage full" }, times: 1 });
    const trigger = useLegalGateStore.getState().trigger;
    const { at } = page();
    checkAll();
    await act(async () => void fireEvent.click(agreeButton()));
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't record your agreement", description: "Couldn't record agreement: storage full", variant: "error" }]);
    expect(at()).toBe("/legal-acceptance");
    expect(labels.every((l) => box(l).checked)).toBe(true);
    expect(agreeButton().disabled).toBe(false);
    expect(useLegalGateStore.getState().trigger).toBe(trigger);
    // A retry writes the full set.
    await act(async () => void fireEvent.click(agreeButton()));
    await eventually(() => at() === "/", "the retry went to /");
    expect(backend.rows("legal_acceptances").filter((r) => r.user_id === user.id)).toHaveLength(5);
  });

  test("signed out, it shows the error toast and stays", async () => {
    const { at } = page();
    checkAll();
    await act(async () => void fireEvent.click(agreeButton()));
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't record your agreement", description: "Couldn't record agreement: not signed in", variant: "error" }]);
    expect(at()).toBe("/legal-acceptance");
  });

  test("a refused attestation goes on to / and shows nothing", async () => {
    await signedIn();
    backend.injectFault({ path: "/rest/v1/consent_attestations", method: "POST", status: 500, body: { message: "down" } });
    const { at } = page();
    checkAll();
    await act(async () => void fireEvent.click(agreeButton()));
    await eventually(() => at() === "/", "the page went to /");
    expect(toasts()).toEqual([]);
  });

  test("Sign out signs out", async () => {
    await signedIn();
    page();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Sign out" })));
    await eventually(() => useAuthStore.getState().user === null, "signed out");
  });
});
