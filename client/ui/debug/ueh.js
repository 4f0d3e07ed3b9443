// Shows every unhandled script error (thrown or a rejected promise) in a
// modal alert captioned "<appName> Error", with the message and the stack.
// showAlert(caption, text) is the page's modal box.

export function errorText(error) {
  if (error instanceof Error) {
    const stack = typeof error.stack === 'string' ? error.stack : '';
    return stack.includes(error.message) ? stack : `${error.message}\n${stack}`.trim();
  }
  return String(error);
}

export function installErrorHandler({target, appName, showAlert}) {
  const caption = `${appName} Error`;
  const onError = (event) => showAlert(caption, errorText(event.error ?? event.message));
  const onRejection = (event) => showAlert(caption, errorText(event.reason));
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
