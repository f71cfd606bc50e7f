import { Link } from "react-router";
import { Building2 } from "lucide-react";
import { Button } from "../core/ui";
import { SALES_CONTACT_EMAIL } from "../core/backend/config";
import { AuthLayout } from "./AuthLayout";
import { ErrorBox, TextLink } from "./AuthForm";

export function SsoPage() {
  return (
    <AuthLayout title="Single sign-on" description="Use your company's identity provider." footer={<TextLink to="/sign-in">Back to sign in</TextLink>}>
      <ErrorBox tone="notice">
        <span className="flex items-center gap-2 font-medium text-foreground">
          <Building2 className="size-4" aria-hidden />
          SSO is coming soon
        </span>
        <span>SAML 2.0, OIDC, and SCIM provisioning will be available on the Enterprise tier. Reach out and we'll prioritize for your team.</span>
      </ErrorBox>
      <Button asChild>
        <a href={`mailto:${SALES_CONTACT_EMAIL}?subject=SSO%20interest`}>Contact sales</a>
      </Button>
      <Button asChild variant="ghost">
        <Link to="/sign-in">Use email instead</Link>
      </Button>
    </AuthLayout>
  );
}
