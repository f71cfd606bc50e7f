import { useEffect, useRef, useState } from "react";
import { Link, Navigate, useLocation, useParams } from "react-router";
import { ArrowRight, Building2, CircleCheck, CircleX } from "lucide-react";
import { Button } from "../core/ui";
import { RETURN_FROM_SIGN_IN, returnedFromSignIn, useAuthStore } from "../core/auth/store";
import { acceptWorkspaceInvite, previewWorkspaceInvite, type InviteAcceptance } from "../shared/workspaces/data";
import { AuthLayout } from "./AuthLayout";
import { Spinner } from "./AuthForm";
import { getMfaStatus, hasMfaFactor, mfaPassed } from "./mfa";

type InviteState =
  | { state: "loading" }
  | { state: "signed_out" }
  | { state: "accepting" }
  | { state: "factor" }
  | { state: "asking"; preview: InviteAcceptance }
  | { state: "accepted"; result: InviteAcceptance }
  | { state: "error"; message: string };

export const ACCEPT_FAILED = "Couldn't accept this invite.";

/** "You've joined Acme as a member." and its variants, with the name in bold. */
export function AcceptedSentence({ result }: { result: InviteAcceptance }) {
  const name = typeof result.workspace_name === "string" && result.workspace_name !== "" ? result.workspace_name : "the workspace";
  const role = typeof result.role === "string" ? result.role : "";
  return (
    <p className="text-center text-sm text-muted-foreground">
      {result.already_member === true ? "You're already a member of " : "You've joined "}
      <strong className="font-semibold text-foreground">{name}</strong>
      {role === "owner" || role === "" ? "." : ` as a ${role}.`}
    </p>
  );
}

/** Turns an invitation link into a membership; open to anyone, it sends a signed-out visitor to sign in and back. */
export function InvitePage() {
  const { token } = useParams();
  // Only the app's own sign-in, sent here by "Sign in to accept", accepts at
  // once; any other way in (a deep link, a web page's link) asks first.
  const askFirst = !returnedFromSignIn(useLocation().state);
  // Another token (a second link opened while this page shows) is a new visit, with its own acceptance.
  return <InviteVisit key={token ?? ""} token={token} askFirst={askFirst} />;
}

/** Whether the signed-in user has a second factor still to pass; an unreadable status counts as one. */
function factorToPass(): Promise<boolean> {
  return getMfaStatus().then(
    (status) => hasMfaFactor(status) && !mfaPassed(status),
    () => true,
  );
}

/** "Join Acme as a member." with the name in bold: what the click will do. */
function InvitationSentence({ preview }: { preview: InviteAcceptance }) {
  const name = typeof preview.workspace_name === "string" && preview.workspace_name !== "" ? preview.workspace_name : "the workspace";
  const role = typeof preview.role === "string" ? preview.role : "";
  return (
    <p className="text-center text-sm text-muted-foreground">
      Join <strong className="font-semibold text-foreground">{name}</strong>
      {role === "owner" || role === "" ? "." : ` as a ${role}.`}
    </p>
  );
}

/** A link opened from outside accepts only on the user's click; the sign-in's own way back accepts at once. */
function InviteVisit({ token, askFirst }: { token: string | undefined; askFirst: boolean }) {
  const isInitialized = useAuthStore((s) => s.isInitialized);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const [view, setView] = useState<InviteState>({ state: "loading" });
  // One acceptance per visit, whatever happens to the signed-in user afterwards.
  const started = useRef(false);

  useEffect(() => {
    if (!token) return;
    if (!isInitialized) return setView({ state: "loading" });
    if (!userId) return setView({ state: "signed_out" });
    if (started.current) return;
    started.current = true;
    setView({ state: "accepting" });
    // The backend accepts only past a second factor: the invitation waits for it, as the guarded pages do.
    void factorToPass().then((pending) => {
      if (pending) setView({ state: "factor" });
      else if (askFirst) previewWorkspaceInvite(token).then((preview) => setView({ state: "asking", preview }), showFailure);
      else accept(token);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- accept is this render's; the ref already holds a visit to one acceptance
  }, [token, userId, isInitialized, askFirst]);

  function showFailure(error: unknown) {
    setView({ state: "error", message: error instanceof Error && error.message ? error.message : ACCEPT_FAILED });
  }

  function accept(invitation: string) {
    setView({ state: "accepting" });
    acceptWorkspaceInvite(invitation).then((result) => setView({ state: "accepted", result }), showFailure);
  }

  if (!token)
    return (
      <AuthLayout title="Invalid invite link">
        <p className="text-center text-sm text-muted-foreground">This link is missing its invite token. Ask whoever invited you to resend it.</p>
        <Button asChild>
          <Link to="/sign-in">Go to sign in</Link>
        </Button>
      </AuthLayout>
    );

  // A sign-out after the answer shows the invitation again.
  const shown: InviteState = !isInitialized ? { state: "loading" } : !userId ? { state: "signed_out" } : view;

  switch (shown.state) {
    case "factor":
      // The challenge comes back here; from the sign-in, still accepting at once.
      return <Navigate to="/mfa/challenge" replace state={{ next: `/invite/${token}`, ...(askFirst ? {} : RETURN_FROM_SIGN_IN) }} />;
    case "signed_out":
      return (
        <AuthLayout title="You're invited to a workspace" description="Sign in (or create your account) to accept this invitation.">
          <div className="flex flex-col items-center gap-3 text-center">
            <span className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
              <Building2 className="size-5" aria-hidden />
            </span>
            <p className="text-sm text-muted-foreground">Use the email address the invite was sent to.</p>
          </div>
          <Button asChild>
            <Link to={`/sign-in?redirect=${encodeURIComponent(`/invite/${token}`)}`}>
              Sign in to accept
              <ArrowRight aria-hidden />
            </Link>
          </Button>
          <Button asChild variant="outline">
            <Link to="/sign-up">Create an account</Link>
          </Button>
        </AuthLayout>
      );
    case "asking":
      return (
        <AuthLayout title="You're invited to a workspace">
          <div className="flex flex-col items-center gap-3">
            <span className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
              <Building2 className="size-5" aria-hidden />
            </span>
            <InvitationSentence preview={shown.preview} />
          </div>
          <Button onClick={() => accept(token)}>
            Accept invitation
            <ArrowRight aria-hidden />
          </Button>
        </AuthLayout>
      );
    case "error":
      return (
        <AuthLayout title="Couldn't accept the invite">
          <div className="flex flex-col items-center gap-3 text-center">
            <CircleX className="size-10 text-destructive" aria-hidden />
            <p className="text-sm break-words text-muted-foreground" role="alert">
              {shown.message}
            </p>
          </div>
          <Button asChild>
            <Link to="/">Go to Pendro</Link>
          </Button>
        </AuthLayout>
      );
    case "accepted":
      return (
        <AuthLayout title="You're in">
          <div className="flex flex-col items-center gap-3">
            <CircleCheck className="size-10 text-pendro-spring" aria-hidden />
            <AcceptedSentence result={shown.result} />
          </div>
          <Button asChild>
            <Link to="/workspace">
              Open workspace
              <ArrowRight aria-hidden />
            </Link>
          </Button>
        </AuthLayout>
      );
    default:
      return (
        <AuthLayout title="Checking your invite…">
          <div className="flex justify-center py-4" role="status" aria-label="Loading">
            <Spinner className="size-6 text-muted-foreground" />
          </div>
        </AuthLayout>
      );
  }
}
