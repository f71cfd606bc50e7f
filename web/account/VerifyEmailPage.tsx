import { useState } from "react";
import { Navigate, useNavigate, useSearchParams } from "react-router";
import { Button } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { AuthLayout } from "./AuthLayout";
import { Spinner } from "./AuthForm";

export function VerifyEmailPage() {
  const [params] = useSearchParams();
  const email = params.get("email") ?? "";
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const resendVerification = useAuthStore((s) => s.resendVerification);
  const [sending, setSending] = useState(false);

  async function resend() {
    if (!email) {
      toast.error("Missing email", "Sign up again to get a verification link.");
      return;
    }
    setSending(true);
    const result = await resendVerification(email);
    setSending(false);
    if (result.ok) toast.success("Sent", "Check your inbox.");
    else toast.error("Couldn't resend", result.error);
  }

  // Confirmed in this web view meanwhile: on into the app.
  if (user) return <Navigate to="/" replace />;

  return (
    <AuthLayout title="Verify your email" description="Click the link we just sent to finish setting up Pendro.">
      <p className="text-sm">
        {email ? (
          <>
            We emailed a verification link to <strong>{email}</strong>.
          </>
        ) : (
          "We emailed a verification link to your address."
        )}{" "}
        Click the link from your email app, then return here.
      </p>
      <Button type="button" variant="outline" disabled={sending} onClick={() => void resend()}>
        {sending && <Spinner />}
        Resend email
      </Button>
      <Button type="button" onClick={() => navigate("/sign-in")}>
        I verified — sign in
      </Button>
    </AuthLayout>
  );
}
