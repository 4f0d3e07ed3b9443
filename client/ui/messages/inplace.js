// Writes that touch an element only when its value changes: a drawing that
// finds the page as it was leaves its layout and its focus alone.

export function setHeight(element, pixels) {
  const height = `${pixels}px`;
  if (element.style.height !== height) element.style.height = height;
}

export function setData(element, name, value) {
  if (element.dataset[name] !== value) element.dataset[name] = value;
}

export function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}

export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function setAttribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}
